// ICMP echo over an ICMP datagram socket, else a raw socket.
//
// Every request carries a random identifier and sequence number of its own
// (on a datagram socket the identifier is the socket's, bound at random), so
// a device that sees its own request cannot predict another's. send_echo
// opens a socket of its own for its one echo. The sweep's requests all go
// out on one socket, opened at the first and kept for the program's life,
// from which every answer is read as it comes; the sweep tells whose it is.
// A reply counts when its source address, identifier and sequence number are
// those of the request, whatever data it carries (its checksum and header
// must be sound). A destination unreachable, time exceeded or parameter
// problem error fails the request only when it quotes the request's
// destination, identifier and sequence number; any other is ignored, and the
// request waits on for its reply.
#pragma once

#include <atomic>
#include <memory>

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

  IcmpEcho();
  ~IcmpEcho() override;
  IcmpEcho(const IcmpEcho&) = delete;
  IcmpEcho& operator=(const IcmpEcho&) = delete;

  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) override;
  std::string unavailable_reason() override;
  uint32_t lookup_host(const std::string& name) override;

  double echo_now_ms() override;
  uint32_t echo_random() override;
  int send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view payload,
                   double* sent_at_ms) override;
  bool next_answer(double until_ms, EchoAnswer* answer) override;

  // The kind of socket the last echo opened (for diagnostics).
  SocketKind socket_kind() const { return kind_.load(std::memory_order_relaxed); }

 private:
  // A new ICMP socket of the kind that works here, or -1 with errno set.
  int open_socket(SocketKind* kind);
  // Opens the sweep's socket unless it is open: 0, or the errno.
  int open_sweep_socket();
  // Reads the answers queued on the sweep's socket (`errors`: poll reported
  // an error) into the buffers, without waiting.
  void read_sweep_socket(bool errors);

  std::atomic<SocketKind> kind_{SocketKind::kUnknown};

  // The sweep's socket and its buffers; used by one thread at a time.
  struct SweepBuffers;
  int sweep_fd_ = -1;
  SocketKind sweep_kind_ = SocketKind::kNone;
  uint16_t sweep_id_ = 0;  // a datagram socket's identifier
  std::unique_ptr<SweepBuffers> buffers_;
};

const char* socket_kind_name(IcmpEcho::SocketKind kind);

}  // namespace vantrel
