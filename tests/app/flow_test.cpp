// The whole operator's flow on the in-memory console: start-up, sweep,
// identification, table, batch, and back to the prompts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "app/run_loop.h"
#include "run/text.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::ScriptEnded;
using testing::TempWorkDir;
using testing::TestPlatform;

// Plays snmpwalk: every device answers its description.
void play_snmpwalk(const std::string& command_line) {
  if (command_line.rfind("snmpwalk ", 0) != 0) return;
  size_t redirect = command_line.find(" > ");
  if (redirect == std::string::npos) return;
  std::string file = command_line.substr(redirect + 3);
  std::ofstream(file, std::ios::binary) << "\"StarOS 2.5.1 build 123 extra [XY-9]\"\n";
}

class Flow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.make_dir("network");
    t.echo.answer("192.0.2.1", 12);
    t.echo.answer("192.0.2.20", 0.3);
    t.echo.answer("192.0.2.254", 35);
    t.processes.on_run = play_snmpwalk;
    s.command_line = "192.0.2.1";
  }
  int run() {
    try {
      return run_vantrel(s, t.platform);
    } catch (const ScriptEnded&) {
      return -1;
    }
  }
  TempWorkDir dir;
  TestPlatform t;
  Session s;
};

TEST_F(Flow, SweepIdentifyAndTable) {
  t.console.type_line("1");
  EXPECT_EQ(run(), -1);  // the script ends while the table waits
  EXPECT_EQ(s.alive_count, 3);
  EXPECT_EQ(s.cpe[2].address, "192.0.2.20");
  EXPECT_EQ(s.cpe[1].firmware, "2.5.1");
  EXPECT_EQ(s.cpe[3].hardware, "XY-9");
  const std::string& seen = t.console.transcript();
  EXPECT_NE(seen.find("Scanning 192.0.2.x/24 to find 'alive' hosts."), std::string::npos);
  EXPECT_NE(seen.find("192.0.2.20 =  0.3 ms"), std::string::npos);
  EXPECT_NE(seen.find("Checking CPEs 192.0.2.x/24. CRTL-BREAK to abort."), std::string::npos);
  EXPECT_EQ(dir.read("network/192.0.2.txt"), " 1\r\n 20\r\n 254\r\n");
  EXPECT_EQ(t.console.text_at(45, 24, 18), "Left Mouse= Select");
  EXPECT_EQ(t.console.text_at(5, 6, 10), "192.0.2.20");
}

TEST_F(Flow, EscapeAsksForAnAddressAndAnEmptyAnswerBringsTheMenuBack) {
  t.console.type_line("1");
  t.console.push_key('\x1b');  // table: new pass, asks for an address
  t.console.type_line("");     // no address: back to the start, menu again
  t.console.type_line("0");
  EXPECT_EQ(run(), 0);
  const std::string& seen = t.console.transcript();
  size_t prompt = seen.find("Enter the IP of the AP to query,");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(seen.find("What Mode do you want to operate in?", prompt), std::string::npos);
  EXPECT_EQ(s.command_line, "192.0.2.1");
}

TEST_F(Flow, AThousandRebuildsDoNotGrowAnything) {
  t.console.type_line("1");
  for (int i = 0; i < 1000; ++i) t.console.push_scan(i % 2 ? kScanF8 : kScanF7);
  EXPECT_EQ(run(), -1);  // the script ends while the table waits
  EXPECT_EQ(t.console.events_left(), 0u);
  EXPECT_EQ(s.cpe[1].selected, 0);  // the last key was F8
}

TEST_F(Flow, SelectionSurvivesABatchOperation) {
  t.console.type_line("1");
  t.console.push_scan(kScanF7);
  t.console.push_scan(kScanF9);
  t.console.push_key('2');  // reboot
  t.console.type_line("Y");
  t.console.push_key(' ');  // any key after "Completed..."
  EXPECT_EQ(run(), -1);
  ASSERT_GE(t.processes.waited.size(), 3u);
  EXPECT_EQ(t.processes.waited[t.processes.waited.size() - 3], "starutil.exe 192.0.2.1  -reboot");
  EXPECT_EQ(t.processes.waited.back(), "starutil.exe 192.0.2.254  -reboot");
  EXPECT_EQ(s.cpe[1].selected, 1);
  EXPECT_EQ(s.cpe[3].selected, 1);
}

// "no" at ARE YOU SURE: the table comes back as it was, selection and all,
// and its keys are the table's again; nothing is run and nothing written.
TEST_F(Flow, NoAtTheConfirmationBringsTheTableBack) {
  // Three devices, all selected, the table waiting; then `more` events.
  struct Run {
    TestPlatform t;
    Session s;
  };
  auto play = [](const std::vector<std::string>& more) {
    auto run = std::make_unique<Run>();
    run->t.echo.answer("192.0.2.1", 12);
    run->t.echo.answer("192.0.2.20", 0.3);
    run->t.echo.answer("192.0.2.254", 35);
    run->t.processes.on_run = play_snmpwalk;
    run->s.command_line = "192.0.2.1";
    run->t.console.type_line("1");
    run->t.console.push_scan(kScanF7);
    for (const std::string& e : more) run->t.console.push_event(e);
    try {
      run_vantrel(run->s, run->t.platform);
    } catch (const ScriptEnded&) {
    }
    EXPECT_EQ(run->t.console.events_left(), 0u);
    return run;
  };
  auto table = play({});

  for (const char* choice : {"2", "4", "6", "8"}) {
    auto no = play({scan_event(kScanF9), choice, "N", "\r"});
    EXPECT_EQ(no->t.processes.waited, table->t.processes.waited) << choice;
    EXPECT_FALSE(dir.exists("network/Aliens.dat")) << choice;
    EXPECT_FALSE(dir.exists("network/MAC_Info.dat")) << choice;
    EXPECT_EQ(no->t.console.screen_text(), table->t.console.screen_text()) << choice;
    for (int row = 1; row <= kScreenRows; ++row) {
      for (int column = 1; column <= kScreenColumns; ++column) {
        const testing::Cell& a = no->t.console.cell(row, column);
        const testing::Cell& b = table->t.console.cell(row, column);
        ASSERT_TRUE(a.ch == b.ch && a.fg == b.fg && a.bg == b.bg) << choice << " at " << row << "," << column;
      }
    }
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(no->s.cpe[r].selected, 1) << choice << " row " << r;
  }

  // The table's keys act at once: F8 unselects every row.
  auto f8 = play({scan_event(kScanF9), "2", "n", "\r", scan_event(kScanF8)});
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(f8->s.cpe[r].selected, 0) << r;
}

TEST_F(Flow, RefreshSweepsTheSameBlockAgainAndClearsTheSelection) {
  t.console.type_line("1");
  t.console.push_scan(kScanF7);
  t.console.push_scan(kScanF5);
  EXPECT_EQ(run(), -1);
  EXPECT_EQ(t.echo.sent().size(), 2u * 254u);
  EXPECT_EQ(s.alive_count, 3);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(s.cpe[r].selected, 0) << r;
  EXPECT_EQ(s.net_prefix, "192.0.2.");
}

}  // namespace
}  // namespace vantrel
