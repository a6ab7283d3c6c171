// ICMP echo, as the discovery sweep needs it. Called from many threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

struct EchoReply {
  int status = -1;      // 0 = a matching echo reply arrived in time
  double rtt_ms = 0.0;  // measured on a monotonic clock
  int send_error = 0;   // errno when the request could not be sent at all
};

class Echo {
 public:
  virtual ~Echo() = default;
  // One echo request to `address` (IPv4, network byte order) carrying
  // `payload`; waits for the matching reply or the time-out.
  virtual EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) = 0;
  // Empty when echoes can be sent; otherwise why not and how to allow it.
  virtual std::string unavailable_reason() = 0;
  // First IPv4 address of a host-name lookup (network byte order), 0 when
  // the lookup fails. Thread-safe.
  virtual uint32_t lookup_host(const std::string& name) = 0;
  // Brackets a run of echoes sent from many threads at once (the sweep), so
  // that they may share one socket: begin_batch before the first send_echo,
  // end_batch after the last has returned. Echoes work without them.
  virtual void begin_batch() {}
  virtual void end_batch() {}
};

}  // namespace vantrel
