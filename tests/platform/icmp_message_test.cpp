// Which received ICMP messages name an echo request, and which one: replies
// whatever their data, errors only when they quote a sound echo request.
#include "platform/icmp/icmp_message.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kDevice = inet_addr("192.0.2.171");
const uint32_t kOther = inet_addr("192.0.2.150");
const uint32_t kProber = inet_addr("192.0.2.1");
constexpr uint16_t kId = 0xbeef;
constexpr uint16_t kSequence = 0x1234;

void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void seal(Bytes& icmp) {
  put16(icmp, 2, 0);
  put16(icmp, 2, internet_checksum(icmp.data(), icmp.size()));
}

Bytes echo(uint8_t type, const std::string& data) {
  Bytes b(8 + data.size(), 0);
  b[0] = type;
  put16(b, 4, kId);
  put16(b, 6, kSequence);
  std::copy(data.begin(), data.end(), b.begin() + 8);
  seal(b);
  return b;
}

// An error of `type` quoting the request from kProber to kDevice; `edit`
// changes the quote (the IP header at 8, the echo header after it) before
// the checksum is set.
Bytes error(uint8_t type, const std::function<void(Bytes&)>& edit = {}) {
  Bytes request = echo(8, "abcdefghijklmnop");
  Bytes b(8 + 20 + request.size(), 0);
  b[0] = type;
  b[1] = 1;
  uint8_t* ip = b.data() + 8;
  ip[0] = 0x45;
  put16(b, 8 + 2, static_cast<uint16_t>(20 + request.size()));
  ip[8] = 1;
  ip[9] = IPPROTO_ICMP;
  std::memcpy(ip + 12, &kProber, 4);
  std::memcpy(ip + 16, &kDevice, 4);
  std::copy(request.begin(), request.end(), b.begin() + 28);
  if (edit) edit(b);
  seal(b);
  return b;
}

TEST(IcmpAnswer, EchoRepliesCountWhateverTheirData) {
  struct Case {
    const char* what;
    Bytes icmp;
  };
  const Case cases[] = {
      {"the data sent", echo(0, "abcdefghijklmnop")},
      {"16 other bytes", echo(0, "ABCDEFGHIJKLMNOP")},
      {"4 bytes of padding more", echo(0, std::string("abcdefghijklmnop\0\0\0\0", 20))},
      {"the first 8 bytes only", echo(0, "abcdefgh")},
      {"no data", echo(0, "")},
  };
  for (const Case& c : cases) {
    auto answer = read_icmp_answer(kDevice, c.icmp.data(), c.icmp.size());
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(answer->kind, IcmpAnswer::Kind::kReply) << c.what;
    EXPECT_EQ(answer->address, kDevice) << c.what;
    EXPECT_EQ(answer->id, kId) << c.what;
    EXPECT_EQ(answer->sequence, kSequence) << c.what;
  }
}

TEST(IcmpAnswer, ErrorsNameTheQuotedRequest) {
  for (uint8_t type : {uint8_t{3}, uint8_t{11}, uint8_t{12}}) {
    // From whichever address it came: the quote says which request it is.
    Bytes icmp = error(type);
    auto answer = read_icmp_answer(kOther, icmp.data(), icmp.size());
    ASSERT_TRUE(answer.has_value()) << int{type};
    EXPECT_EQ(answer->kind, IcmpAnswer::Kind::kError);
    EXPECT_EQ(answer->error_type, type);
    EXPECT_EQ(answer->address, kDevice);
    EXPECT_EQ(answer->id, kId);
    EXPECT_EQ(answer->sequence, kSequence);
  }
  // A quoted header with options, and a quote cut right after the echo header.
  Bytes with_options = error(3, [](Bytes& b) {
    b[8] = 0x46;
    b.insert(b.begin() + 28, {1, 1, 1, 0});
  });
  Bytes short_quote = error(3, [](Bytes& b) { b.resize(8 + 20 + 8); });
  for (const Bytes& icmp : {with_options, short_quote}) {
    auto answer = read_icmp_answer(kOther, icmp.data(), icmp.size());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->id, kId);
    EXPECT_EQ(answer->sequence, kSequence);
  }
}

TEST(IcmpAnswer, BrokenOrForeignMessagesNameNothing) {
  Bytes corrupted_reply = echo(0, "abcdefghijklmnop");
  corrupted_reply[9] ^= 1;
  Bytes reply_with_code = echo(0, "abcdefghijklmnop");
  reply_with_code[1] = 1;
  seal(reply_with_code);
  Bytes corrupted_error = error(3);
  corrupted_error[40] ^= 1;
  struct Case {
    const char* what;
    Bytes icmp;
  };
  const Case cases[] = {
      {"reply with a bad checksum", corrupted_reply},
      {"reply cut inside its header", Bytes(corrupted_reply.begin(), corrupted_reply.begin() + 6)},
      {"reply with a code", reply_with_code},
      {"an echo request", echo(8, "abcdefghijklmnop")},
      {"a redirect", error(5)},
      {"error with a bad checksum", corrupted_error},
      {"error quoting less than the echo header", error(3, [](Bytes& b) { b.resize(8 + 20 + 6); })},
      {"error quoting half an IP header", error(3, [](Bytes& b) { b.resize(8 + 12); })},
      {"error quoting an IPv6 header", error(3, [](Bytes& b) { b[8] = 0x65; })},
      {"error quoting a header length below 20", error(3, [](Bytes& b) { b[8] = 0x44; })},
      {"error quoting UDP", error(3, [](Bytes& b) { b[8 + 9] = IPPROTO_UDP; })},
      {"error quoting a later fragment", error(3, [](Bytes& b) { b[8 + 7] = 0x10; })},
      {"error quoting an echo reply", error(3, [](Bytes& b) { b[28] = 0; })},
      {"error quoting a request with a code", error(3, [](Bytes& b) { b[29] = 1; })},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read_icmp_answer(kDevice, c.icmp.data(), c.icmp.size()).has_value()) << c.what;
  }
}

TEST(IcmpAnswer, RandomValuesDoNotRepeatInTurn) {
  // Consecutive draws are neither equal nor one apart, as a counter's are,
  // one at a time or a batch at once (the batches differ too).
  std::set<uint32_t> steps;
  uint32_t last = random_u32();
  for (int i = 0; i < 64; ++i) {
    uint32_t next = random_u32();
    steps.insert(next - last);
    last = next;
  }
  EXPECT_GT(steps.size(), 32u);

  uint32_t first[256] = {}, second[256] = {};
  random_words(first, 256);
  random_words(second, 256);
  std::set<uint32_t> batch_steps, seen;
  for (int i = 0; i < 256; ++i) {
    if (i > 0) batch_steps.insert(first[i] - first[i - 1]);
    seen.insert(first[i]);
    seen.insert(second[i]);
  }
  EXPECT_GT(batch_steps.size(), 200u);
  EXPECT_GT(seen.size(), 500u);
}

}  // namespace
}  // namespace vantrel
