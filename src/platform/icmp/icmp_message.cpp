/*
 * Works out which echo request a received ICMP message answers, and supplies the random words that
 * requests are marked with. read_icmp_answer checks length and checksum before it trusts a field,
 * then takes the request's identity from a reply's own header or from the packet an error quotes.
 * It knows nothing of outstanding requests, so matching the result is left to the caller. The
 * functions keep no state between calls.
 */
#include "platform/icmp/icmp_message.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace vantrel {

namespace {

constexpr size_t kIpHeader = 20;

bool is_error_type(uint8_t type) {
  return type == kTypeDestinationUnreachable || type == kTypeTimeExceeded || type == kTypeParameterProblem;
}

}  // namespace

uint16_t internet_checksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero: 12 34 56 sums as 0x1234 +
  // 0x5600 = 0x6834, giving 0x97cb.
  if (length % 2 != 0) sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xffff);
}

std::optional<IcmpAnswer> read_icmp_answer(uint32_t source, const uint8_t* icmp, size_t length) {
  // The length test comes first because the fields read below reach byte 7. Summing a message with
  // its checksum in place gives 0 when it is intact.
  if (length < kIcmpHeader || internet_checksum(icmp, length) != 0) return std::nullopt;
  IcmpAnswer answer;
  if (icmp[0] == kTypeEchoReply) {
    if (icmp[1] != 0) return std::nullopt;
    answer.kind = IcmpAnswer::Kind::kReply;
    answer.address = source;
    answer.id = read_u16(icmp + 4);
    answer.sequence = read_u16(icmp + 6);
    return answer;
  }
  if (!is_error_type(icmp[0])) return std::nullopt;
  // The quoted request: its whole IP header (the first fragment of an ICMP
  // datagram) and at least the 8 bytes of its echo header.
  const uint8_t* inner = icmp + kIcmpHeader;
  size_t inner_length = length - kIcmpHeader;
  if (inner_length < kIpHeader || (inner[0] >> 4) != 4) return std::nullopt;
  size_t inner_header = static_cast<size_t>(inner[0] & 0x0f) * 4;
  // The header length varies with IP options: a first byte of 0x46 means 6 * 4 = 24 bytes, so at
  // least 32 quoted bytes are needed.
  if (inner_header < kIpHeader || inner_length < inner_header + kIcmpHeader) return std::nullopt;
  // The mask drops the flag bits and keeps the fragment offset; a later fragment has no echo
  // header to read.
  if (inner[9] != IPPROTO_ICMP || (read_u16(inner + 6) & 0x1fff) != 0) return std::nullopt;
  const uint8_t* quoted = inner + inner_header;
  if (quoted[0] != kTypeEchoRequest || quoted[1] != 0) return std::nullopt;
  answer.kind = IcmpAnswer::Kind::kError;
  std::memcpy(&answer.address, inner + 16, sizeof answer.address);
  answer.id = read_u16(quoted + 4);
  answer.sequence = read_u16(quoted + 6);
  answer.error_type = icmp[0];
  return answer;
}

void random_words(uint32_t* words, size_t count) {
  auto* bytes = reinterpret_cast<uint8_t*>(words);
  size_t size = count * sizeof *words;
  size_t filled = 0;
  for (int attempt = 0; attempt < 8 && filled < size; ++attempt) {
    ssize_t n = getrandom(bytes + filled, size - filled, 0);
    if (n > 0) filled += static_cast<size_t>(n);
    if (n < 0 && errno != EINTR) break;
  }
  if (filled < size) {
    // No getrandom (an old kernel): the same source through its device.
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      for (int attempt = 0; attempt < 8 && filled < size; ++attempt) {
        ssize_t n = read(fd, bytes + filled, size - filled);
        if (n > 0) filled += static_cast<size_t>(n);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
      }
      close(fd);
    }
  }
  // Last resort for what is still missing: still different for every
  // thread and moment.
  for (size_t i = filled / sizeof *words; i < count; ++i) {
    // The division rounds down, so a half-filled word is made anew: with 6 of 8 bytes filled, the
    // loop starts at word 1.
    auto t = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    t ^= std::hash<std::thread::id>{}(std::this_thread::get_id()) * 0x9e3779b97f4a7c15ULL;
    t += i * 0xbf58476d1ce4e5b9ULL;
    words[i] = static_cast<uint32_t>(t ^ (t >> 32));
  }
}

uint32_t random_u32() {
  uint32_t value = 0;
  random_words(&value, 1);
  return value;
}

}  // namespace vantrel
