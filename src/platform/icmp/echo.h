// ICMP echo, as the discovery sweep needs it.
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

// What came back on the sweep's socket for one request: its echo reply, or
// an ICMP error quoting it.
struct EchoAnswer {
  uint32_t address = 0;  // the request's destination (network byte order)
  uint16_t id = 0;
  uint16_t sequence = 0;
  int status = 0;      // 0 for a reply, else the error's status (as EchoReply's)
  double at_ms = 0.0;  // when it arrived, on the echo clock (echo_now_ms)
};

class Echo {
 public:
  virtual ~Echo() = default;
  // One echo request to `address` (IPv4, network byte order) carrying
  // `payload`, on a socket of its own; waits for the matching reply or the
  // time-out.
  virtual EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) = 0;
  // Empty when echoes can be sent; otherwise why not and how to allow it.
  virtual std::string unavailable_reason() = 0;
  // First IPv4 address of a host-name lookup (network byte order), 0 when
  // the lookup fails. Thread-safe.
  virtual uint32_t lookup_host(const std::string& name) = 0;

  // The sweep's side, used from one thread: every request goes out on one
  // socket that the program keeps, without waiting, and the answers are read
  // as they come.
  //
  // The monotonic clock the sweep's requests are timed on, in milliseconds.
  virtual double echo_now_ms() = 0;
  // A random value for an identifier and a sequence number, which no other
  // host can predict from the ones it has seen.
  virtual uint32_t echo_random() = 0;
  // Sends an echo request with `id` and `sequence` to `address`: 0, or the
  // errno when it could not be sent. *sent_at_ms is when it went. Where the
  // system sets the identifier itself (an ICMP datagram socket), *id is
  // replaced by the one it carries.
  virtual int send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view payload,
                           double* sent_at_ms) = 0;
  // The next answer that has come to any request, waiting for one until
  // `until_ms` (echo clock) at the latest; false when none came by then.
  virtual bool next_answer(double until_ms, EchoAnswer* answer) = 0;
};

}  // namespace vantrel
