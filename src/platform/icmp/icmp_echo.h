// ICMP echo over an ICMP datagram socket, else a raw socket.
//
// Every request carries a random identifier and sequence number of its own
// (on a datagram socket the identifier is the socket's, bound at random), so
// a device that sees its own request cannot predict another's. Outside a
// batch every echo opens its own socket. Inside a batch on a raw socket, the
// echoes share one socket, which sends them all, and one receiver thread
// hands each reply to the echo waiting for it; the pairs of the requests
// still waiting are all different. A reply counts when its source address,
// identifier and sequence number are those of the request, whatever data it
// carries (its checksum and header must be sound). A destination unreachable, time
// exceeded or parameter problem error fails the request only when it quotes
// the request's destination, identifier and sequence number; any other is
// ignored, and the request waits on for its reply.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/icmp/echo.h"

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
  void begin_batch() override;
  void end_batch() override;

  // The kind of socket the last echo opened (for diagnostics).
  SocketKind socket_kind() const { return kind_.load(std::memory_order_relaxed); }

 private:
  // A new ICMP socket of the kind that works here, or -1 with errno set.
  int open_socket(SocketKind* kind);
  // One echo on a socket of its own.
  EchoReply send_alone(uint32_t address, std::string_view payload, int timeout_ms);

  std::atomic<SocketKind> kind_{SocketKind::kUnknown};

  class SharedSocket;
  std::mutex batch_mutex_;
  int batch_depth_ = 0;                   // nested begin_batch calls
  std::shared_ptr<SharedSocket> shared_;  // while a batch runs on a raw socket
};

const char* socket_kind_name(IcmpEcho::SocketKind kind);

}  // namespace vantrel
