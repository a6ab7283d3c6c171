#include "run/pass_start.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;
using testing::TestPlatform;

class PassStart : public ::testing::Test {
 protected:
  void SetUp() override { start_up(s, t.platform); }
  Step run_pass(const std::string& command_line) {
    s.command_line = command_line;
    return pass_start(s, t.platform);
  }
  bool seen(const std::string& text) const { return t.console.transcript().find(text) != std::string::npos; }
  TempWorkDir dir;
  TestPlatform t;
  Session s;
};

TEST_F(PassStart, StartUpSetsTheConsoleAndPaging) {
  EXPECT_EQ(t.console.title(), "Vantrel - AP/CPE Manager - Version 0.99t");
  EXPECT_EQ(t.console.cursor_size(), 99);
  EXPECT_TRUE(t.console.mouse_on());
  EXPECT_EQ(s.paging.page_first_row[1], 1);
  EXPECT_EQ(s.paging.page_last_row[1], 41);
  EXPECT_EQ(s.paging.current_page, 1);
  EXPECT_EQ(s.paging.page_step, 40);
  EXPECT_EQ(s.paging.header_row, 3);
}

TEST_F(PassStart, WithoutAddressShowsBannerMenuAndPrompt) {
  t.console.type_line("1");
  t.console.type_line("10.42.23.1");
  EXPECT_EQ(run_pass(""), Step::kRescan);
  EXPECT_TRUE(seen(" Vantrel Version 0.99t\n =====================\n"));
  EXPECT_TRUE(seen(" Select 1=Firmware Mode, 2=Management Mode, 3=Extended Mode (0 = Quit) 1\n"));
  EXPECT_TRUE(seen("\n Enter the IP of the AP to query,\n or just RETURN by itself to quit. > 10.42.23.1\n"));
  EXPECT_EQ(s.operating_mode, 1);
  EXPECT_EQ(s.net_prefix, "10.42.23.");
  EXPECT_EQ(s.target_address, "10.42.23");
  EXPECT_EQ(t.console.row_text(1).substr(0, 24), "Class C is 10.42.23.0/24");
  EXPECT_EQ(t.console.cursor_row(), 2);
}

TEST_F(PassStart, WithAddressSkipsBannerAndPrompt) {
  t.console.type_line("2");
  EXPECT_EQ(run_pass("192.0.2.1"), Step::kRescan);
  EXPECT_FALSE(seen("Vantrel Version"));
  EXPECT_FALSE(seen("Enter the IP"));
  EXPECT_TRUE(seen(" What Mode do you want to operate in?"));
  EXPECT_EQ(s.operating_mode, 2);
  EXPECT_EQ(s.net_prefix, "192.0.2.");
}

TEST_F(PassStart, BannerAndMenuColours) {
  t.console.type_line("0");
  t.console.push_key('0');  // never read: 0 quits first
  EXPECT_EQ(run_pass(""), Step::kQuit);
  EXPECT_EQ(t.console.clears(), 2);  // banner, then the quit
}

TEST_F(PassStart, ModeAnswers) {
  struct Case {
    const char* answer;
    Step step;
    int mode;  // -100: unchanged
  } cases[] = {
      {"2", Step::kRescan, 2},  {"  3  ,more", Step::kRescan, 3}, {"", Step::kQuit, -100},   {"abc", Step::kQuit, -100},
      {"0", Step::kQuit, -100}, {"0.5", Step::kQuit, -100},       {"-1", Step::kRescan, -1}, {"2.5", Step::kRescan, 2},
  };
  for (const Case& c : cases) {
    TestPlatform p;
    Session session;
    session.operating_mode = -100;
    session.command_line = "192.0.2.1";
    p.console.type_line(c.answer);
    EXPECT_EQ(pass_start(session, p.platform), c.step) << c.answer;
    EXPECT_EQ(session.operating_mode, c.mode) << c.answer;
  }
}

TEST_F(PassStart, ModeAboveThreeAsksAgainAfterAnEmptyLine) {
  t.console.type_line("7");
  t.console.type_line("1");
  EXPECT_EQ(run_pass("192.0.2.1"), Step::kRescan);
  EXPECT_TRUE(seen("(0 = Quit) 7\n\n Select 1=Firmware"));
}

TEST_F(PassStart, AddressPromptAnswers) {
  struct Case {
    const char* answer;
    Step step;
    const char* prefix;
  } cases[] = {
      {"x", Step::kPassStart, ""},
      {"", Step::kPassStart, ""},
      {"X", Step::kRescan, "."},
      {"host", Step::kRescan, "."},
      {" 192.0.2.9 , 5", Step::kRescan, "192.0.2."},
  };
  for (const Case& c : cases) {
    TestPlatform p;
    Session session;
    session.target_address = kNewAddressMark;  // from the table's Esc: no menu
    session.operating_mode = 3;
    p.console.type_line(c.answer);
    EXPECT_EQ(pass_start(session, p.platform), c.step) << c.answer;
    EXPECT_EQ(session.net_prefix, c.prefix) << c.answer;
    EXPECT_EQ(session.operating_mode, 3);
    EXPECT_EQ(p.console.transcript().find("Select"), std::string::npos);
  }
}

TEST_F(PassStart, ResetsThePassTablesButNotTheLastingOnes) {
  s.host[5].alive = 1;
  s.host[5].name = "kept";
  s.cpe[1].selected = 1;
  s.cpe[1].snmp_ok = 1;
  s.alien_list[3] = "192.0.2.3";
  s.alive_count = 4;
  t.console.type_line("1");
  run_pass("192.0.2.1");
  EXPECT_EQ(s.host[5].alive, 0);
  EXPECT_EQ(s.cpe[1].selected, 0);
  EXPECT_EQ(s.alien_list[3], "");
  EXPECT_EQ(s.alive_count, 0);
  EXPECT_EQ(s.host[5].name, "kept");
  EXPECT_EQ(s.cpe[1].snmp_ok, 1);
}

// A vantrel.ini saved by a Linux editor gives both values and no notice
// between the banner and the menu.
TEST_F(PassStart, SettingsWithLinuxLineEndsGiveBothValuesSilently) {
  dir.write("vantrel.ini", "public\nsecret\n");
  Session session;
  TestPlatform p;
  start_up(session, p.platform);
  EXPECT_EQ(session.snmp_community, "public");
  EXPECT_EQ(session.device_password, "secret");
  session.command_line = "192.0.2.1";
  p.console.type_line("1");
  pass_start(session, p.platform);
  const std::string& seen_text = p.console.transcript();
  EXPECT_EQ(seen_text.find("vantrel.ini"), std::string::npos) << seen_text;
  EXPECT_NE(seen_text.find("What Mode"), std::string::npos);
}

TEST(DerivePrefix, Cases) {
  EXPECT_EQ(derive_prefix("10.42.23.1"), "10.42.23.");
  EXPECT_EQ(derive_prefix("host"), ".");
  EXPECT_EQ(derive_prefix("a.b"), "a.");
}

}  // namespace
}  // namespace vantrel
