#include "discovery/echo_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TestPlatform;

// Remembers what each echo was asked to carry.
class RecordingEcho : public testing::FakeEcho {
 public:
  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      payloads.emplace_back(payload);
      timeouts.push_back(timeout_ms);
    }
    return FakeEcho::send_echo(address, payload, timeout_ms);
  }
  std::vector<std::string> payloads;
  std::vector<int> timeouts;

 private:
  std::mutex mutex_;
};

struct ProbeFixture : ::testing::Test {
  std::unique_ptr<Session> session = std::make_unique<Session>();
  TestPlatform t;
};

TEST_F(ProbeFixture, RecordsWholeMillisecondsAndSubMillisecondTenths) {
  struct Case {
    double rtt_ms;
    int status;
    float recorded;  // 0 = nothing recorded
  } cases[] = {
      {12.0, 0, 12.0f},       // the usual reply
      {12.9, 0, 12.0f},       // whole milliseconds, truncated
      {1.0, 0, 1.0f},         //
      {0.34, 0, 0.3f},        // a LAN device: alive, to 0.1 ms
      {0.96, 0, 1.0f},        // rounds up to a whole millisecond
      {0.02, 0, 0.1f},        // loopback-fast: at least 0.1
      {0.0, 0, 0.1f},         // even a reported 0 is a reply
      {2999.99, 0, 2999.0f},  // just in time
      {3000.0, 0, 0.0f},      // too late
      {12.0, 11003, 0.0f},    // destination unreachable
      {0.0, 11010, 0.0f},     // timed out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rtt " << c.rtt_ms << " status " << c.status);
    session->host.host_rtt[7] = 0;
    t.echo.answer("192.0.2.7", c.rtt_ms, c.status);
    EchoReply reply = probe_host(*session, t.platform, "192.0.2.7", kEchoTimeoutMs, kEchoPayload);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_FLOAT_EQ(session->host.host_rtt[7], c.recorded);
  }
}

TEST_F(ProbeFixture, WorkerSendsOnePayloadToItsOwnAddressAfterAPause) {
  RecordingEcho echo;
  Platform platform{t.console, t.console, echo, t.processes, t.clock, t.files};
  session->net_prefix = "10.42.23.";
  echo.answer("10.42.23.9", 5.5);
  echo_worker(*session, platform, 9);
  EXPECT_EQ(echo.sent(), std::vector<std::string>{"10.42.23.9"});
  EXPECT_EQ(echo.payloads, std::vector<std::string>{"abcdefghijklmnop"});
  EXPECT_EQ(echo.timeouts, std::vector<int>{3000});
  EXPECT_EQ(t.clock.pauses, std::vector<int>{1});
  EXPECT_FLOAT_EQ(session->host.host_rtt[9], 5.0f);
  for (int octet = 0; octet < kHostSlots; ++octet) {
    if (octet != 9) {
      EXPECT_EQ(session->host.host_rtt[octet], 0.0f) << octet;
    }
  }
}

TEST_F(ProbeFixture, TextThatIsNoAddressIsLookedUp) {
  t.echo.hosts["ap.7"] = inet_addr("192.0.2.40");
  t.echo.answer("192.0.2.40", 3);

  // A name that resolves: the echo goes to its address, recorded under the
  // number after its last dot.
  probe_host(*session, t.platform, "ap.7", kEchoTimeoutMs, kEchoPayload);
  EXPECT_FLOAT_EQ(session->host.host_rtt[7], 3.0f);

  // ".5" (a prefix without dots) and 255.255.255.255 do not parse and do not
  // resolve: the echo goes to 0.0.0.0.
  probe_host(*session, t.platform, ".5", kEchoTimeoutMs, kEchoPayload);
  probe_host(*session, t.platform, "255.255.255.255", kEchoTimeoutMs, kEchoPayload);
  EXPECT_EQ(t.echo.sent(), (std::vector<std::string>{"192.0.2.40", "0.0.0.0", "0.0.0.0"}));
  EXPECT_EQ(session->host.host_rtt[5], 0.0f);
  EXPECT_EQ(session->host.host_rtt[255], 0.0f);
}

TEST(ResolveHost, GivesDottedTextOrZeros) {
  testing::FakeEcho echo;
  echo.hosts["ap"] = inet_addr("192.168.1.20");
  EXPECT_EQ(resolve_host(echo, "ap"), "192.168.1.20");
  EXPECT_EQ(resolve_host(echo, "nowhere"), "0.0.0.0");
}

}  // namespace
}  // namespace vantrel
