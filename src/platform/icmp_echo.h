// ICMP echo over an ICMP datagram socket, else a raw socket.
//
// Outside a batch every echo opens its own socket. Inside a batch on a raw
// socket, the echoes share one socket with a random identifier of the batch
// and a sequence number of their own, and one receiver thread hands each
// reply to the echo waiting for it. A raw socket sees every ICMP packet the
// host receives: a reply counts only when its source address, identifier,
// sequence number and payload are those of the request (identifier and
// sequence start at random, so another program's reply, or another batch's,
// is never credited). Destination unreachable, time exceeded and parameter
// problem replies to the request are failures.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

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
  void begin_batch() override;
  void end_batch() override;

  // The kind of socket the last echo opened (for diagnostics).
  SocketKind socket_kind() const { return kind_.load(std::memory_order_relaxed); }

 private:
  // A new ICMP socket of the kind that works here, or -1 with errno set.
  int open_socket(SocketKind* kind);

  std::atomic<SocketKind> kind_{SocketKind::kUnknown};

  class SharedSocket;
  std::mutex batch_mutex_;
  int batch_depth_ = 0;                    // nested begin_batch calls
  std::shared_ptr<SharedSocket> shared_;   // while a batch runs on a raw socket
};

const char* socket_kind_name(IcmpEcho::SocketKind kind);

}  // namespace vantrel
