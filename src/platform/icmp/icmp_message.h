// Reading the ICMP messages that may answer an echo request, and the random
// identifier and sequence number each request carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vantrel {

// The ICMP types an echo request meets, and the size of an ICMP header.
inline constexpr uint8_t kTypeEchoReply = 0;
inline constexpr uint8_t kTypeDestinationUnreachable = 3;
inline constexpr uint8_t kTypeEchoRequest = 8;
inline constexpr uint8_t kTypeTimeExceeded = 11;
inline constexpr uint8_t kTypeParameterProblem = 12;
inline constexpr size_t kIcmpHeader = 8;

// A 16-bit value in network byte order.
inline uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// What one received ICMP message says about which echo request.
struct IcmpAnswer {
  enum class Kind { kReply, kError };
  Kind kind = Kind::kReply;
  // The request's destination (network byte order): for a reply the address
  // it came from, for an error the destination in the quoted request.
  uint32_t address = 0;
  uint16_t id = 0;
  uint16_t sequence = 0;
  uint8_t error_type = 0;  // the ICMP type of an error
};

// `icmp` is an ICMP message with its IP header removed, `source` the address
// it came from (network byte order). An echo reply with a sound header and
// checksum, whatever its data; or a destination unreachable, time exceeded
// or parameter problem error with a sound checksum that quotes a whole IPv4
// header of an echo request and that request's first 8 bytes. Anything else
// (truncated, corrupted, another type) is nothing.
std::optional<IcmpAnswer> read_icmp_answer(uint32_t source, const uint8_t* icmp, size_t length);

// The ones' complement checksum of the Internet protocols.
uint16_t internet_checksum(const uint8_t* data, size_t length);

// A random 32-bit value from the system's random source, which no other host
// can predict from the values it has seen.
uint32_t random_u32();

// `count` such values at once, from one read of the source.
void random_words(uint32_t* words, size_t count);

}  // namespace vantrel
