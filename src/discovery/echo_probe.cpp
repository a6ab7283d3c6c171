#include "discovery/echo_probe.h"

#include <cmath>

#include "run/text.h"

namespace vantrel {

void echo_worker(Session& session, Platform& platform, int octet) {
  probe_host(session, platform, session.net_prefix + std::to_string(octet), kEchoTimeoutMs, kEchoPayload);
}

float recorded_rtt(double rtt_ms) {
  if (rtt_ms >= 1.0) return static_cast<float>(std::floor(rtt_ms));
  double tenths = std::round(rtt_ms * 10.0) / 10.0;
  return static_cast<float>(tenths < 0.1 ? 0.1 : tenths);
}

EchoReply probe_host(Session& session, Platform& platform, const std::string& host, int timeout_ms,
                     std::string_view payload) {
  size_t dot = host.rfind('.');
  double number =
      leading_number(dot == std::string::npos ? std::string_view(host) : std::string_view(host).substr(dot + 1));
  platform.clock.pause_ms(1);

  uint32_t address = parse_dotted_address(host);
  if (address == kNoAddress) address = parse_dotted_address(resolve_host(platform.echo, host));
  if (address == kNoAddress) return EchoReply{};

  EchoReply reply = platform.echo.send_echo(address, payload, timeout_ms);
  // Only the host table's own slots are ever written.
  if (number >= 0 && number < kHostSlots) {
    const size_t index = static_cast<size_t>(number);
    if (reply.status == 0 && reply.rtt_ms < kEchoTimeoutMs) session.host[index].rtt = recorded_rtt(reply.rtt_ms);
    session.host[index].send_error = reply.send_error;
  }
  return reply;
}

std::string resolve_host(Echo& echo, const std::string& name) {
  uint32_t address = echo.lookup_host(name);
  const auto* b = reinterpret_cast<const unsigned char*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

}  // namespace vantrel
