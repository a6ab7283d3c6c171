// ICMP echo over an ICMP datagram socket, else a raw socket.
#pragma once

#include "platform/echo.h"

namespace vantrel {

class IcmpEcho : public Echo {
 public:
  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) override;
  std::string unavailable_reason() override;
  uint32_t lookup_host(const std::string& name) override;
};

}  // namespace vantrel
