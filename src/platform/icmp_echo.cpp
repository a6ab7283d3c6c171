#include "platform/icmp_echo.h"

namespace vantrel {

// Placeholder until the echo probe lands.
EchoReply IcmpEcho::send_echo(uint32_t, std::string_view, int) { return EchoReply{}; }
std::string IcmpEcho::unavailable_reason() { return "not built yet"; }
uint32_t IcmpEcho::lookup_host(const std::string&) { return 0; }

}  // namespace vantrel
