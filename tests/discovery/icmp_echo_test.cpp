// The real ICMP echo on this host's loopback (needs root, CAP_NET_RAW or an
// open ping_group_range; skipped otherwise).
#include "platform/icmp/icmp_echo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>

#include "discovery/echo_probe.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

struct IcmpEchoFixture : ::testing::Test {
  void SetUp() override {
    std::string reason = echo.unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << "no ICMP here: " << reason;
  }
  IcmpEcho echo;
};

TEST_F(IcmpEchoFixture, LoopbackProbeRecordsASubMillisecondTime) {
  testing::TestPlatform t;
  Platform platform{t.console, t.console, echo, t.processes, t.clock, t.files};
  auto session = std::make_unique<Session>();
  // Loopback answers in microseconds; a busy machine gets many chances.
  for (int attempt = 0; attempt < 50; ++attempt) {
    EchoReply reply = probe_host(*session, platform, "127.0.0.1", kEchoTimeoutMs, kEchoPayload);
    ASSERT_EQ(reply.status, kEchoSuccess);
    ASSERT_GT(reply.rtt_ms, 0.0);
    ASSERT_EQ(session->host[1].rtt, recorded_rtt(reply.rtt_ms));
    if (reply.rtt_ms < 1.0) break;
  }
  EXPECT_GE(session->host[1].rtt, 0.1f);
  EXPECT_LT(session->host[1].rtt, 1.0f);
}

TEST_F(IcmpEchoFixture, PayloadOfAnyLengthComesBack) {
  for (std::string payload : {std::string(), std::string("x"), std::string(1000, 'p')}) {
    EchoReply reply = echo.send_echo(inet_addr("127.0.0.1"), payload, 1000);
    EXPECT_EQ(reply.status, kEchoSuccess) << payload.size();
  }
}

TEST_F(IcmpEchoFixture, ZeroAddressIsNeverSent) {
  EchoReply reply = echo.send_echo(0, kEchoPayload, kEchoTimeoutMs);
  EXPECT_NE(reply.status, kEchoSuccess);
}

TEST(IcmpEchoLookup, FindsLocalNamesOnly) {
  IcmpEcho echo;
  EXPECT_EQ(echo.lookup_host("localhost"), inet_addr("127.0.0.1"));
  EXPECT_EQ(echo.lookup_host("192.0.2.9"), inet_addr("192.0.2.9"));
  EXPECT_EQ(echo.lookup_host(""), 0u);
  EXPECT_EQ(echo.lookup_host(".5"), 0u);
}

}  // namespace
}  // namespace vantrel
