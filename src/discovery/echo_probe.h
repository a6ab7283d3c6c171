// The echo worker of the sweep: one ICMP echo to one address of the block,
// recorded in the rtt of its octet's record.
#pragma once

#include <string>
#include <string_view>

#include "platform/icmp/dotted_address.h"
#include "platform/platform.h"
#include "run/session.h"

namespace vantrel {

inline constexpr int kEchoTimeoutMs = 3000;
inline constexpr char kEchoPayload[] = "abcdefghijklmnop";

// The body of one sweep thread: probes net_prefix + octet.
void echo_worker(Session& session, Platform& platform, int octet);

// Sends one echo to `host` and records the round-trip time in the rtt of the
// number after the last "." of `host` when a reply arrived in time: 1 ms or
// more as whole milliseconds, less than that rounded to 0.1 ms (at least
// 0.1), so a device on the local segment counts as alive. A host text that is
// not a whole dotted address is looked up first; one that does not resolve goes to
// 0.0.0.0, which never answers. Returns the reply status and time.
EchoReply probe_host(Session& session, Platform& platform, const std::string& host, int timeout_ms,
                     std::string_view payload);

// The first IPv4 address of a name lookup as dotted text; "0.0.0.0" when the
// lookup fails.
std::string resolve_host(Echo& echo, const std::string& name);

// The value a radio's rtt keeps for a reply of `rtt_ms`.
float recorded_rtt(double rtt_ms);

}  // namespace vantrel
