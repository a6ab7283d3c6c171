#include "discovery/echo_probe.h"

#include <arpa/inet.h>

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

in_addr_t parse_dotted_address(std::string_view text) {
  size_t end = text.find_last_not_of(' ');
  text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  // inet_pton takes exactly four decimal numbers of 0 to 255 and nothing
  // else; inet_addr would stop at a blank and take "192.0.2.1 ap.5" as
  // 192.0.2.1. A NUL would end the text early just the same.
  if (text.find('\0') != std::string_view::npos) return INADDR_NONE;
  std::string whole(text);
  in_addr address{};
  if (inet_pton(AF_INET, whole.c_str(), &address) != 1) return INADDR_NONE;
  return address.s_addr;
}

EchoReply probe_host(Session& session, Platform& platform, const std::string& host, int timeout_ms,
                     std::string_view payload) {
  size_t dot = host.rfind('.');
  double number =
      leading_number(dot == std::string::npos ? std::string_view(host) : std::string_view(host).substr(dot + 1));
  platform.clock.pause_ms(1);

  in_addr_t address = parse_dotted_address(host);
  if (address == INADDR_NONE) address = parse_dotted_address(resolve_host(platform.echo, host));
  if (address == INADDR_NONE) return EchoReply{};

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
