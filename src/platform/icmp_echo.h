// ICMP echo over an ICMP datagram socket, else a raw socket.
//
// Every echo opens its own socket, so echoes from many threads never share
// state beyond the remembered socket kind. A raw socket sees every ICMP packet
// the host receives: a reply counts only when its source address, identifier,
// sequence number and payload are those of the request (the identifier and
// sequence are random, so another probe's or another program's reply is never
// credited). Destination unreachable, time exceeded and parameter problem
// replies to the request are failures.
#pragma once

#include <atomic>

#include "platform/echo.h"

namespace vantrel {

// Reply status values, as the ICMP echo service of other systems numbers them.
inline constexpr int kEchoSuccess = 0;
inline constexpr int kEchoDestinationUnreachable = 11003;
inline constexpr int kEchoTimedOut = 11010;
inline constexpr int kEchoTtlExpired = 11013;
inline constexpr int kEchoParameterProblem = 11015;
inline constexpr int kEchoGeneralFailure = 11050;
inline constexpr int kEchoNoSocket = 11051;

class IcmpEcho : public Echo {
 public:
  enum class SocketKind { kUnknown, kDatagram, kRaw, kNone };

  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) override;
  std::string unavailable_reason() override;
  uint32_t lookup_host(const std::string& name) override;

  // The kind of socket the last echo opened (for diagnostics).
  SocketKind socket_kind() const { return kind_.load(std::memory_order_relaxed); }

 private:
  // A new ICMP socket of the kind that works here, or -1 with errno set.
  int open_socket(SocketKind* kind);

  std::atomic<SocketKind> kind_{SocketKind::kUnknown};
};

const char* socket_kind_name(IcmpEcho::SocketKind kind);

}  // namespace vantrel
