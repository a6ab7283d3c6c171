#include "discovery/sweep_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "discovery/echo_probe.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

// Puts what `script` makes of each request on the wire, besides the
// scripted replies: forged, duplicated and late answers.
class WireEcho : public testing::FakeEcho {
 public:
  int send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view payload,
                   double* sent_at_ms) override {
    int error = FakeEcho::send_request(address, id, sequence, payload, sent_at_ms);
    if (error == 0 && script) {
      for (EchoAnswer answer : script(EchoAnswer{address, *id, sequence, 0, *sent_at_ms})) deliver(answer);
    }
    return error;
  }
  // Given the request (its time in at_ms), the answers to put on the wire.
  std::function<std::vector<EchoAnswer>(const EchoAnswer& request)> script;
};

// Counts what a block tells.
struct BlockLog : PassProgress {
  void probe_sent() override { ++probes; }
  void sweep_waiting(int results) override { waiting.push_back(results); }
  int probes = 0;
  std::vector<int> waiting;
};

uint32_t address_of(const char* dotted) { return inet_addr(dotted); }

struct SweepLoop : ::testing::Test {
  void sweep(const std::vector<std::string>& prefixes) {
    hosts.clear();
    logs.clear();
    blocks.clear();
    for (size_t b = 0; b < prefixes.size(); ++b) {
      hosts.push_back(std::make_unique<HostTable>());
      logs.push_back(std::make_unique<BlockLog>());
    }
    for (size_t b = 0; b < prefixes.size(); ++b)
      blocks.push_back(SweepBlock{prefixes[b], hosts[b].get(), logs[b].get()});
    sweep_blocks(echo, blocks);
  }
  const HostTable& host(size_t b = 0) const { return *hosts[b]; }

  WireEcho echo;
  std::vector<std::unique_ptr<HostTable>> hosts;
  std::vector<std::unique_ptr<BlockLog>> logs;
  std::vector<SweepBlock> blocks;
};

TEST_F(SweepLoop, AnAnswerCountsOnlyForItsOwnWaitingProbe) {
  const uint32_t seven = address_of("10.1.1.7");
  const uint32_t eight = address_of("10.1.1.8");
  echo.script = [&](const EchoAnswer& request) -> std::vector<EchoAnswer> {
    EchoAnswer reply = request;
    const double sent = request.at_ms;
    std::vector<EchoAnswer> wire;
    auto at = [&](EchoAnswer answer, double ms) {
      answer.at_ms = sent + ms;
      wire.push_back(answer);
    };
    if (request.address == address_of("10.1.1.1")) {
      at(reply, 5);  // in time, then the same reply twice more, later
      at(reply, 7);
      at(reply, 9);
    } else if (request.address == address_of("10.1.1.2")) {
      at(reply, 2999.9);  // just in time
    } else if (request.address == address_of("10.1.1.3")) {
      at(reply, 3000);  // at the deadline: too late
      at(reply, 4000);
    } else if (request.address == address_of("10.1.1.4")) {
      EchoAnswer forged = reply;
      forged.id = static_cast<uint16_t>(reply.id + 1);  // another identifier
      at(forged, 3);
      forged = reply;
      forged.sequence = static_cast<uint16_t>(reply.sequence + 1);  // another sequence number
      at(forged, 4);
      forged = reply;
      forged.address = eight;  // from another address
      at(forged, 6);
    } else if (request.address == address_of("10.1.1.5")) {
      EchoAnswer unreachable = reply;
      unreachable.status = 11003;  // an error quoting it: it ends without an answer
      at(unreachable, 8);
      at(reply, 9);
    } else if (request.address == seven) {
      at(reply, 0.04);  // under a tenth of a millisecond: kept as 0.1
    }
    return wire;
  };
  sweep({"10.1.1."});

  EXPECT_EQ(host()[1].rtt, 5.0f);
  EXPECT_EQ(host()[2].rtt, 2999.0f);
  EXPECT_EQ(host()[3].rtt, 0.0f);
  EXPECT_EQ(host()[4].rtt, 0.0f);
  EXPECT_EQ(host()[5].rtt, 0.0f);
  EXPECT_EQ(host()[7].rtt, 0.1f);
  EXPECT_EQ(host()[8].rtt, 0.0f);
  for (int octet = 9; octet <= 255; ++octet) EXPECT_EQ(host()[octet].rtt, 0.0f) << octet;
  EXPECT_EQ(host()[0].rtt, 0.0f);
  EXPECT_EQ(logs[0]->probes, 254);
}

TEST_F(SweepLoop, RecordsEachOctetsSendError) {
  echo.unsent["10.1.1.1"] = ENETUNREACH;  // 10.1.1.1 and 10.1.1.1x, 1xx
  echo.answer("10.1.1.2", 4);
  echo.answer("10.1.1.10", 4);  // never sent: its text begins with 10.1.1.1
  sweep({"10.1.1."});
  for (int octet = 1; octet <= 254; ++octet) {
    const bool unsent = std::to_string(octet)[0] == '1';
    EXPECT_EQ(host()[octet].send_error, unsent ? ENETUNREACH : 0) << octet;
  }
  EXPECT_EQ(host()[2].rtt, 4.0f);
  EXPECT_EQ(host()[10].rtt, 0.0f);
  EXPECT_EQ(logs[0]->probes, 254);  // told for every octet, sent or not
}

// Two blocks side by side: each sends one request every 15 ms from the same
// start, and each counts only its own answers and its own waiting probes.
TEST_F(SweepLoop, SweepsSeveralBlocksInOneLoop) {
  echo.answer("10.1.1.1", 4);
  echo.answer("10.1.1.254", 20);
  echo.answer("10.2.2.1", 6);
  echo.answer("10.2.2.100", 30);
  sweep({"10.1.1.", "10.2.2."});

  EXPECT_EQ(host(0)[1].rtt, 4.0f);
  EXPECT_EQ(host(0)[254].rtt, 20.0f);
  EXPECT_EQ(host(0)[100].rtt, 0.0f);
  EXPECT_EQ(host(1)[1].rtt, 6.0f);
  EXPECT_EQ(host(1)[100].rtt, 30.0f);
  EXPECT_EQ(host(1)[254].rtt, 0.0f);

  std::vector<std::string> sent = echo.sent();
  std::vector<double> sent_at = echo.sent_at();
  ASSERT_EQ(sent.size(), 508u);
  for (size_t k = 0; k < 254; ++k) {
    // In turn: the k-th octet of each block at k x 15 ms.
    EXPECT_EQ(sent[2 * k], "10.1.1." + std::to_string(k + 1));
    EXPECT_EQ(sent[2 * k + 1], "10.2.2." + std::to_string(k + 1));
    EXPECT_EQ(sent_at[2 * k], 15.0 * static_cast<double>(k));
    EXPECT_EQ(sent_at[2 * k + 1], 15.0 * static_cast<double>(k));
  }
  for (size_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(logs[b]->probes, 254);
    // At 254 x 15 ms octets 56..254 still wait, but for block 1's octet 100,
    // answered (block 0's octet 254 answers only 20 ms after it went).
    ASSERT_FALSE(logs[b]->waiting.empty());
    EXPECT_EQ(logs[b]->waiting[0], b == 0 ? 200 : 199);
  }
  // The loop ends when the last probe times out, 3 s after it was sent.
  EXPECT_EQ(echo.echo_now_ms(), 253 * 15.0 + kEchoTimeoutMs);
}

// A random source that gives the same value every time: the probes that
// wait at once still get sequence numbers of their own, and every answer
// still finds its probe as others come and go.
TEST_F(SweepLoop, WaitingProbesNeverShareASequenceNumber) {
  struct SameRandomEcho : WireEcho {
    uint32_t echo_random() override { return 0x12345678; }
  };
  SameRandomEcho same;
  std::vector<EchoAnswer> requests;
  same.script = [&](const EchoAnswer& request) -> std::vector<EchoAnswer> {
    requests.push_back(request);
    EchoAnswer reply = request;
    // The odd octets answer after a second, the even ones after 40 ms.
    const int octet = static_cast<int>(ntohl(request.address) & 0xff);
    reply.at_ms += octet % 2 == 1 ? 1000 : 40;
    return {reply};
  };
  HostTable table;
  BlockLog log;
  std::vector<SweepBlock> one = {SweepBlock{"10.1.1.", &table, &log}};
  sweep_blocks(same, one);

  ASSERT_EQ(requests.size(), 254u);
  for (size_t a = 0; a < requests.size(); ++a) {
    const int octet = static_cast<int>(a) + 1;
    EXPECT_EQ(table[static_cast<size_t>(octet)].rtt, octet % 2 == 1 ? 1000.0f : 40.0f) << octet;
    const double answered = requests[a].at_ms + (octet % 2 == 1 ? 1000 : 40);
    for (size_t b = a + 1; b < requests.size() && requests[b].at_ms < answered; ++b) {
      EXPECT_NE(requests[a].sequence, requests[b].sequence) << a << " " << b;
    }
  }
}

// A block that is no dotted prefix is looked up by name, octet by octet;
// an octet whose name does not resolve is not sent at all.
TEST_F(SweepLoop, LooksUpOctetsThatAreNames) {
  echo.hosts["ap.7"] = address_of("192.0.2.40");
  echo.answer("192.0.2.40", 3);
  sweep({"ap."});
  EXPECT_EQ(echo.sent(), std::vector<std::string>{"192.0.2.40"});
  EXPECT_EQ(host()[7].rtt, 3.0f);
  EXPECT_EQ(logs[0]->probes, 254);
  EXPECT_EQ(logs[0]->waiting, std::vector<int>{1});
}

}  // namespace
}  // namespace vantrel
