// The sweep's engine: every probe of one or more /24 blocks from one loop on
// the calling thread, over the echo service's one socket.
#pragma once

#include <string>
#include <vector>

#include "platform/icmp/echo.h"
#include "run/progress.h"
#include "run/session.h"

namespace vantrel {

inline constexpr int kSweepPaceMs = 15;
inline constexpr int kSweepRedrawMs = 100;  // the waiting count is told at most this often

// One block of a sweep: net_prefix + 1..254, its results in `host`
// (the rtt of each octet whose echo was answered in time, send_error
// of each octet: the errno of a request that could not be sent, else 0),
// what it tells in `progress`: probe_sent after each request, one every
// kSweepPaceMs from the start; once the last is sent and one more pace has
// passed, sweep_waiting with the probes still waiting + 1, and again when
// that count has changed, at most every kSweepRedrawMs, until none waits.
struct SweepBlock {
  std::string net_prefix;
  HostTable* host = nullptr;
  PassProgress* progress = &PassProgress::none();
};

// Sweeps every block of `blocks` side by side, all starting at once, and
// returns when every probe has had its answer or its time-out. Each probe
// carries a random identifier and sequence number (no two waiting probes
// share a sequence number); an answer counts only for the waiting probe of
// its sequence number, identifier and address, and only when it came
// before the probe's deadline, kEchoTimeoutMs after it was sent.
void sweep_blocks(Echo& echo, std::vector<SweepBlock>& blocks);

}  // namespace vantrel
