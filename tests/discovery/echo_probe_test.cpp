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
    session->host[7].rtt = 0;
    t.echo.answer("192.0.2.7", c.rtt_ms, c.status);
    EchoReply reply = probe_host(*session, t.platform, "192.0.2.7", kEchoTimeoutMs, kEchoPayload);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_FLOAT_EQ(session->host[7].rtt, c.recorded);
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
  EXPECT_FLOAT_EQ(session->host[9].rtt, 5.0f);
  for (int octet = 0; octet < kHostSlots; ++octet) {
    if (octet != 9) {
      EXPECT_EQ(session->host[octet].rtt, 0.0f) << octet;
    }
  }
}

// A host text parses only as a whole dotted address (trailing blanks
// aside); any other text is looked up, and one that does not resolve sends
// to 0.0.0.0 and records nothing.
TEST_F(ProbeFixture, TextThatIsNoAddressIsLookedUp) {
  using namespace std::string_literals;
  t.echo.hosts["ap.7"] = inet_addr("192.0.2.40");
  t.echo.answer("192.0.2.40", 3);
  t.echo.answer("192.0.2.1", 2);
  t.echo.answer("192.0.2.7", 4);
  struct Case {
    std::string host;
    const char* sent_to;
    int slot;        // where a reply is recorded
    float recorded;  // 0 = nothing recorded
  } cases[] = {
      {"192.0.2.7", "192.0.2.7", 7, 4.0f},
      {"192.0.2.7  ", "192.0.2.7", 7, 4.0f},      // trailing blanks aside
      {"ap.7", "192.0.2.40", 7, 3.0f},            // a name that resolves: its address,
                                                  // recorded under the number after its last dot
      {".5", "0.0.0.0", 5, 0.0f},                 // a prefix without dots
      {"255.255.255.255", "0.0.0.0", 255, 0.0f},  // the parser's failure value
      {"192.0.2.1 ap.5", "0.0.0.0", 5, 0.0f},     // text after the address: no 192.0.2.1
      {"192.0.2.1 ap.north", "0.0.0.0", 0, 0.0f},
      {" 192.0.2.1", "0.0.0.0", 1, 0.0f},  // a leading blank is no address
      {"192.0.2.1\tx.1", "0.0.0.0", 1, 0.0f},
      {"192.0.2.1\0.1"s, "0.0.0.0", 1, 0.0f},
      {"192.0.2.1.1", "0.0.0.0", 1, 0.0f},
      {"192.0.2.256", "0.0.0.0", 0, 0.0f},
      {"192.0.2", "0.0.0.0", 2, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    session->host.fill(&Radio::rtt, 0.0f);
    size_t before = t.echo.sent().size();
    probe_host(*session, t.platform, c.host, kEchoTimeoutMs, kEchoPayload);
    std::vector<std::string> sent = t.echo.sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back(), c.sent_to);
    EXPECT_FLOAT_EQ(session->host[static_cast<size_t>(c.slot)].rtt, c.recorded);
    for (int slot = 0; slot < kHostSlots; ++slot) {
      if (slot != c.slot) {
        EXPECT_EQ(session->host[static_cast<size_t>(slot)].rtt, 0.0f) << slot;
      }
    }
  }
}

// What the probe takes as an address: nothing but four decimal numbers.
TEST(ParseDottedAddress, WholeAddressesOnly) {
  EXPECT_EQ(parse_dotted_address("10.42.23.5"), inet_addr("10.42.23.5"));
  EXPECT_EQ(parse_dotted_address("10.42.23.5 "), inet_addr("10.42.23.5"));
  for (const char* text : {"", " ", "10.42.23.5 x", "10.42.23.5,", "10.42.23.", "10.42.23.5.", "0x0a.42.23.5",
                           "10.42.23.-5", "255.255.255.255", "1.2.3.4\n"}) {
    EXPECT_EQ(parse_dotted_address(text), INADDR_NONE) << text;
  }
}

TEST(ResolveHost, GivesDottedTextOrZeros) {
  testing::FakeEcho echo;
  echo.hosts["ap"] = inet_addr("192.168.1.20");
  EXPECT_EQ(resolve_host(echo, "ap"), "192.168.1.20");
  EXPECT_EQ(resolve_host(echo, "nowhere"), "0.0.0.0");
}

}  // namespace
}  // namespace vantrel
