#include "discovery/sweep.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "platform/icmp/icmp_echo.h"
#include "run/text.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::crlf_lines;
using testing::TempWorkDir;
using testing::TestPlatform;

// Logs every colour change with the length of the transcript at that moment.
class ColourLogConsole : public testing::MemoryConsole {
 public:
  void set_color(int foreground, int background = kKeep) override {
    MemoryConsole::set_color(foreground, background);
    log.emplace_back(transcript().size(), foreground);
  }
  // The foreground in force where `text` first appears in the transcript.
  int colour_at(const std::string& text) const {
    size_t at = transcript().find(text);
    int colour = kLightGrey;
    for (auto [position, fg] : log) {
      if (position <= at) colour = fg;
    }
    return colour;
  }
  std::vector<std::pair<size_t, int>> log;
};

// An instant clock whose readings are scripted: the first reading is the
// start of the sweep, the second its end. Random colours are handed out in
// turn and their ranges remembered.
class ScriptedClock : public testing::InstantClock {
 public:
  double now_seconds() override {
    std::lock_guard<std::mutex> lock(mutex);
    return readings_taken++ == 0 ? start : start + elapsed;
  }
  int random_int(int lo, int hi) override {
    std::lock_guard<std::mutex> lock(mutex);
    ranges.emplace_back(lo, hi);
    return colours[ranges.size() % colours.size()];
  }
  double start = 86399.0;  // shortly before midnight: readings are not times of day
  double elapsed = 7.3125;
  int readings_taken = 0;
  std::vector<int> colours = {3, 1, 2, 4, 5, 6, 7};
  std::vector<std::pair<int, int>> ranges;
};

struct SweepScreen : ::testing::Test {
  SweepScreen() {
    work.make_dir("network");
    session->net_prefix = "10.42.23.";
  }
  Step sweep() { return run_sweep(*session, platform); }
  std::string line(const std::string& text) const { return "\n" + text + "\n"; }

  TempWorkDir work;
  std::unique_ptr<Session> session = std::make_unique<Session>();
  ColourLogConsole console;
  testing::FakeEcho echo;
  testing::FakeProcesses processes;
  ScriptedClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};
};

const std::string kBlanks45(45, ' ');
const std::string kBlanks47(47, ' ');

TEST_F(SweepScreen, ListsAnsweringHostsAndWritesTheAliveList) {
  echo.answer("10.42.23.1", 12);
  echo.answer("10.42.23.20", 0.3);       // under 1 ms: alive
  echo.answer("10.42.23.77", 8, 11003);  // destination unreachable
  echo.answer("10.42.23.100", 3000);     // too late
  echo.answer("10.42.23.254", 35.8);
  EXPECT_EQ(sweep(), Step::kIdentify);

  const std::string& seen = console.transcript();
  EXPECT_TRUE(starts_with(seen, "Scanning 10.42.23.x/24 to find 'alive' hosts.\n" + std::string(51, '=') + "\n"));
  EXPECT_NE(seen.find(" results...      " + kBlanks47 + "\nScan Results..." + kBlanks47 +
                      "\n---------------\n"
                      "   1    10.42.23.1 =  12 ms" +
                      kBlanks45 +
                      "\n"
                      "   2    10.42.23.20 =  0.3 ms" +
                      kBlanks45 +
                      "\n"
                      "   3    10.42.23.254 =  35 ms" +
                      kBlanks45 +
                      "\n"
                      " Found 3 Alive hosts, in 7.3 seconds...\n" +
                      kBlanks47 + "\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(session->alive_count, 3);
  for (int octet = 0; octet < kHostSlots; ++octet) {
    bool alive = octet == 1 || octet == 20 || octet == 254;
    EXPECT_EQ(session->host[octet].alive, alive ? 1 : 0) << octet;
  }
  EXPECT_EQ(work.read("network/10.42.23.txt"), " 1\r\n 20\r\n 254\r\n");
  EXPECT_EQ(console.colour_at("Scan Results"), kLightGrey);

  // Every octet was probed exactly once.
  std::vector<std::string> sent = echo.sent();
  std::set<std::string> unique(sent.begin(), sent.end());
  EXPECT_EQ(sent.size(), 254u);
  EXPECT_EQ(unique.size(), 254u);
  EXPECT_TRUE(unique.count("10.42.23.1") && unique.count("10.42.23.254"));
  EXPECT_FALSE(unique.count("10.42.23.0") || unique.count("10.42.23.255"));
}

TEST_F(SweepScreen, TellsTheProgressListener) {
  echo.answer("10.42.23.1", 12);
  echo.answer("10.42.23.99", 4);
  testing::ProgressLog progress;
  session->progress = &progress;
  sweep();
  std::vector<std::string> expected = {"sweep 10.42.23."};
  expected.insert(expected.end(), 254, "probe");
  expected.push_back("swept 2");
  EXPECT_EQ(progress.events, expected);
}

TEST_F(SweepScreen, ProgressDotsWithAMarkerEvery32Octets) {
  sweep();
  std::string dots(32, '.');
  std::string expected = std::string(51, '=') + "\n";
  for (int marker = 32; marker <= 224; marker += 32) {
    expected += dots + " >" + right_align(number_text(marker), 4) + std::string(31, ' ');
  }
  expected += std::string(30, '.') + std::string(9, ' ') + "\n";  // 225..254: no marker at 254
  EXPECT_NE(console.transcript().find(expected), std::string::npos) << console.transcript();
  EXPECT_NE(console.transcript().find(" > 128" + std::string(31, ' ')), std::string::npos);

  // One random colour 1..7 per marker; the dots after it are drawn in it.
  ASSERT_EQ(clock.ranges.size(), 7u);
  for (auto range : clock.ranges) EXPECT_EQ(range, std::make_pair(1, 7));
  size_t after_32 = console.transcript().find(" >  32") + 6 + 31;
  int colour = -1;
  for (auto [position, fg] : console.log) {
    if (position <= after_32) colour = fg;
  }
  EXPECT_EQ(colour, clock.colours[1]);

  // One request every 15 ms, on the echo's clock.
  std::vector<double> sent_at = echo.sent_at();
  ASSERT_EQ(sent_at.size(), 254u);
  for (size_t k = 0; k < sent_at.size(); ++k) EXPECT_EQ(sent_at[k], sent_at[0] + 15.0 * static_cast<double>(k)) << k;
}

TEST_F(SweepScreen, FoundLineShowsTheFirstFourCharactersOfTheElapsedTime) {
  struct Case {
    double elapsed;
    const char* shown;
  } cases[] = {
      {12.75, " 12."}, {7.3125, " 7.3"}, {6.8123456, " 6.8"}, {7.0, " 7"},  // a whole number has no decimal point
      {123.5, " 123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elapsed);
    echo.answer("10.42.23.5", 2);
    clock.readings_taken = 0;
    clock.elapsed = c.elapsed;
    console.clear_transcript();
    sweep();
    EXPECT_NE(console.transcript().find(std::string("\n Found 1 Alive hosts, in") + c.shown + " seconds...\n"),
              std::string::npos)
        << console.transcript();
  }
}

TEST_F(SweepScreen, NewSweepClearsTheSelections) {
  session->cpe[1].selected = 1;
  session->cpe[2].selected = 1;
  session->cpe[255].selected = 1;
  session->alive_count = 9;
  echo.answer("10.42.23.3", 4);
  sweep();
  for (int row = 0; row < kHostSlots; ++row) EXPECT_EQ(session->cpe[row].selected, 0) << row;
  EXPECT_EQ(session->alive_count, 1);
}

TEST_F(SweepScreen, NothingAnsweringLeavesAnEmptyList) {
  work.write("network/10.42.23.txt", " 8\r\n");
  sweep();
  EXPECT_NE(console.transcript().find("---------------\n Found 0 Alive hosts, in 7.3 seconds...\n"), std::string::npos);
  EXPECT_TRUE(work.exists("network/10.42.23.txt"));
  EXPECT_EQ(work.read("network/10.42.23.txt"), "");
  EXPECT_EQ(session->alive_count, 0);
}

// The alive-list file is saved like the lists: through a link to the file
// it names, and a write that fails (here the file size limit, as a full
// disk would) keeps the last complete file.
TEST_F(SweepScreen, AliveListIsSavedTheSafeWay) {
  work.make_dir("shared");
  work.write("shared/alive.txt", " 8\r\n");
  ASSERT_EQ(symlink("../shared/alive.txt", (work.path() + "/network/10.42.23.txt").c_str()), 0);
  echo.answer("10.42.23.3", 4);
  echo.answer("10.42.23.40", 4);
  {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = signal(SIGXFSZ, SIG_IGN);  // writes past the limit then fail with EFBIG
    rlimit limit{4, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    sweep();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(work.read("shared/alive.txt"), " 8\r\n");  // the old file, whole

  sweep();
  EXPECT_EQ(work.read("shared/alive.txt"), " 3\r\n 40\r\n");
  struct stat st {};
  ASSERT_EQ(lstat((work.path() + "/network/10.42.23.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(SweepScreen, MissingNetworkFolderIsNotReported) {
  std::filesystem::remove_all(work.path() + "/network");
  echo.answer("10.42.23.3", 4);
  EXPECT_EQ(sweep(), Step::kIdentify);
  EXPECT_FALSE(work.exists("network"));
  EXPECT_EQ(session->alive_count, 1);
}

TEST_F(SweepScreen, NoPingPossibleIsShownInLightRed) {
  echo.unavailable_ =
      "Operation not permitted. To allow it, run the program as root, or give it the raw-socket privilege "
      "with 'setcap cap_net_raw+ep /usr/bin/vantrel', or widen net.ipv4.ping_group_range to include group 1000.";
  console.push_key('k');
  sweep();
  EXPECT_EQ(console.events_left(), 0u);
  // It stands on the screen while the program waits for the key.
  ASSERT_EQ(console.screens_at_waits().size(), 1u);
  const std::string& waiting = console.screens_at_waits()[0];
  EXPECT_NE(waiting.find("---------------\n No ping could be sent: Operation not permitted. To allow it,"),
            std::string::npos)
      << waiting;
  EXPECT_NE(waiting.find(" 1000. Any Key to Continue...\n"), std::string::npos) << waiting;
  EXPECT_EQ(waiting.find("Found"), std::string::npos) << "the flow goes on after the key";

  const std::string& seen = console.transcript();
  size_t notice = seen.find("---------------\n No ping could be sent: Operation not permitted. To allow it,");
  ASSERT_NE(notice, std::string::npos) << seen;
  EXPECT_EQ(console.colour_at(" No ping could be sent:"), kLightRed);
  EXPECT_NE(seen.find(" 1000. Any Key to Continue...\n Found 0 Alive hosts, in 7.3 seconds...\n"), std::string::npos)
      << seen;
  EXPECT_EQ(console.colour_at(" Found 0"), kLightGrey);
  // The notice is wrapped at blanks and no row overflows the screen.
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(console.row_text(row).size(), 115u);
  size_t end = seen.find(" Found 0");
  for (size_t start = notice, next; (next = seen.find('\n', start)) < end; start = next + 1) {
    EXPECT_LE(next - start, 115u);
  }
}

// Logs each waiting count the sweep tells, with the echo clock's time.
struct WaitingLog : PassProgress {
  explicit WaitingLog(Echo& clock) : echo(clock) {}
  void sweep_waiting(int results) override { told.emplace_back(echo.echo_now_ms(), results); }
  Echo& echo;
  std::vector<std::pair<double, int>> told;
};

TEST_F(SweepScreen, WaitingLineCountsTheProbesStillWaiting) {
  echo.answer("10.42.23.9", 4);
  WaitingLog waiting(echo);
  session->progress = &waiting;
  sweep();

  // One pace after the last request (at 253 x 15 ms) the probes sent in the
  // last 3 s still wait: octets 56..254, and the sweep itself, as the
  // threads were counted. Drawn at row 3 in light cyan, then light grey.
  const std::string& seen = console.transcript();
  const std::string first = " Waiting for 200 results...      ";
  ASSERT_NE(seen.find(std::string(9, ' ') + "\n" + first), std::string::npos) << seen;
  EXPECT_EQ(console.colour_at(first), kLightCyan);
  EXPECT_EQ(console.colour_at(kBlanks47 + "\nScan Results"), kLightGrey);
  ASSERT_FALSE(waiting.told.empty());
  EXPECT_EQ(waiting.told[0], std::make_pair(254 * 15.0, 200));
  // Told again as it falls, at most every 100 ms; the sweep alone ends it.
  for (size_t k = 1; k < waiting.told.size(); ++k) {
    EXPECT_GE(waiting.told[k].first, waiting.told[k - 1].first + 100) << k;
    EXPECT_LT(waiting.told[k].second, waiting.told[k - 1].second) << k;
    EXPECT_NE(seen.find(" Waiting for" + number_text(waiting.told[k].second) + " results...      "), std::string::npos);
  }
  EXPECT_GT(waiting.told.size(), 20u);
  EXPECT_GT(waiting.told.back().second, 1);
  EXPECT_EQ(seen.find(" Waiting for 1 results"), std::string::npos);
  EXPECT_EQ(session->alive_count, 1);
  EXPECT_EQ(echo.sent().size(), 254u);
}

// Real ICMP: every address of 127.0.0.0/24 is this host.
TEST(SweepRealEcho, FindsAllOfLoopback) {
  IcmpEcho echo;
  std::string reason = echo.unavailable_reason();
  if (!reason.empty()) GTEST_SKIP() << "no ICMP here: " << reason;
  TempWorkDir work;
  work.make_dir("network");
  auto session = std::make_unique<Session>();
  session->net_prefix = "127.0.0.";
  TestPlatform t;
  Platform platform{t.console, t.console, echo, t.processes, t.clock, t.files};
  run_sweep(*session, platform);
  EXPECT_EQ(session->alive_count, 254);
  // Loopback answers in microseconds: those replies are kept as tenths of a
  // millisecond, never lost as 0 (how many stay below 1 ms depends on load).
  for (int octet = 1; octet <= 254; ++octet) {
    EXPECT_GE(session->host[octet].rtt, 0.1f) << octet;
  }
  EXPECT_EQ(crlf_lines(work.read("network/127.0.0.txt")).size(), 254u);
}

}  // namespace
}  // namespace vantrel
