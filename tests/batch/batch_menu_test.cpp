#include "batch/batch_menu.h"

#include "batch/batch_fixture.h"

namespace vantrel {
namespace {

constexpr char kMenuLine[] =
    "  Batch Menu:  ESC=Exit  1=Firmware  2=Reboot  3=Show CBQ  4=Mark as Alien  5=Upload CBQ"
    "  8=GeckoClean : ";

TEST_F(BatchTest, MenuListsSelectedRowsAtTheirColumns) {
  s.cpe[3].hardware = "XR7";
  p.console.push_key('\x1b');
  EXPECT_EQ(batch_menu(s, p.platform), Step::kRebuildTable);

  const auto& c = p.console;
  EXPECT_EQ(c.text_at(2, 2, 33), " CPE's Address : 192.0.2.5       ");
  EXPECT_EQ(c.text_at(2, 35, 14), " Hardware: XR5");
  EXPECT_EQ(c.text_at(2, 65, 16), " Firmware: 1.3.2");
  EXPECT_EQ(c.text_at(2, 95, 10), " Build: B1");
  EXPECT_EQ(c.text_at(3, 2, 26), " CPE's Address : 192.0.2.9");
  EXPECT_EQ(c.text_at(3, 35, 14), " Hardware: XR7");
  EXPECT_EQ(c.text_at(4, 1, 20), std::string(20, ' '));  // the unselected row is not listed
  EXPECT_EQ(c.cell(2, 3).fg, kYellow);
  EXPECT_EQ(c.cell(2, 19).fg, kLightGreen);
  EXPECT_EQ(c.cell(2, 46).fg, kLightGreen);
  EXPECT_EQ(c.text_at(5, 1, sizeof kMenuLine - 1), kMenuLine);
  EXPECT_EQ(c.cell(5, 3).fg, kLightBlue);
  // The hardware of the selected row with the highest number.
  EXPECT_EQ(s.batch_hardware, "XR7");
  EXPECT_TRUE(p.processes.all.empty());
}

TEST_F(BatchTest, NothingSelected) {
  s.cpe.fill(&CpeRow::selected, 0);
  EXPECT_EQ(batch_menu(s, p.platform), Step::kRebuildTable);
  EXPECT_EQ(p.console.transcript(), "\n  NO CPE's SELECTED...  NOTHING TO DO!  Exiting... \n");
  EXPECT_EQ(p.console.cell(3, 3).fg, kLightRed);
  EXPECT_EQ(p.clock.pauses, std::vector<int>{2000});
}

// Each script of events leads to the operation whose first text is shown,
// or leaves the menu.
TEST_F(BatchTest, MenuChoices) {
  struct Case {
    const char* name;
    std::vector<std::string> events;
    const char* first_text;  // what the operation shows first; "" for none
    Step step;
  } cases[] = {
      {"Esc", {"\x1b"}, "", Step::kRebuildTable},
      {"Space", {" "}, "", Step::kRebuildTable},
      {"Enter", {"\r"}, "", Step::kRebuildTable},
      {"ignored keys and events, then Esc",
       {"9", "0", "7", "x", "\n", scan_event(kScanF9), mouse_event(kMousePress, kButtonLeft),
        mouse_event(kMouseMove, kButtonNone), "\x1b"},
       "",
       Step::kRebuildTable},
      {"2 reboots", {"2", "n", "\r"}, "  YOU ARE ABOUT TO REBOOT THESE UNITS.", Step::kRedrawTable},
      {"4 marks", {"4", "n", "\r"}, "  YOU ARE ABOUT TO MARK THESE UNITS AS 'ALIENS'.", Step::kRedrawTable},
      {"6 fetches names", {"6", "n", "\r"}, "  YOU ARE ABOUT TO FETCH THE 'HOSTNAME'", Step::kRedrawTable},
      {"8 cleans", {"8", "n", "\r"}, "  YOU ARE ABOUT TO CLEAN THE V3/StarOS CONFIGs", Step::kRedrawTable},
      {"3 shows CBQ", {"3", "k"}, " Fetching CBQ data from Selected CPE's.", Step::kRebuildTable},
      {"5 uploads a script", {"5", " ", "0", "\r"}, " WHOOPS! No CBQ Script files found.", Step::kRedrawTable},
      {"1 uploads firmware", {"1", " ", "0", "\r"}, " WHOOPS! No matching firmware files found.", Step::kRedrawTable},
      {"right click uploads firmware",
       {mouse_event(kMousePress, kButtonRight), " ", "0", "\r"},
       " WHOOPS! No matching firmware files found.",
       Step::kRedrawTable},
  };
  for (const Case& c : cases) {
    testing::TestPlatform t;
    for (const std::string& e : c.events) t.console.push_event(e);
    Step step = batch_menu(s, t.platform);
    EXPECT_EQ(step, c.step) << c.name;
    EXPECT_EQ(t.console.events_left(), 0u) << c.name;
    const std::string& shown = t.console.transcript();
    size_t menu = shown.find(kMenuLine);
    ASSERT_NE(menu, std::string::npos) << c.name;
    std::string rest = shown.substr(menu + sizeof kMenuLine - 1);
    if (*c.first_text == '\0') {
      EXPECT_EQ(rest, "\n") << c.name;  // the line end before the dispatch
    } else {
      EXPECT_NE(rest.find(c.first_text), std::string::npos) << c.name << ": " << rest;
    }
    EXPECT_TRUE(t.processes.waited.empty() || c.step == Step::kRebuildTable) << c.name;
  }
}

// Only "Y" or "y" as the first field of the answer is yes.
TEST_F(BatchTest, ConfirmationAnswers) {
  struct Case {
    const char* answer;
    bool yes;
  } cases[] = {
      {"Y", true},   {"y", true},       {"  Y  ", true}, {"y,and more", true}, {"\"Y\"", true},
      {"Y ,", true}, {"yes", false},    {"YES", false},  {"N", false},         {"", false},
      {"YY", false}, {"\"Y \"", false}, {",Y", false},   {"Yy", false},
  };
  for (const Case& c : cases) {
    testing::TestPlatform t;
    t.console.type_line(c.answer);
    t.console.push_key('k');  // the closing wait
    Step step = reboot_devices(s, t.platform);
    EXPECT_EQ(step, c.yes ? Step::kRebuildTable : Step::kRedrawTable) << c.answer;
    EXPECT_EQ(t.processes.waited.size(), c.yes ? 2u : 0u) << c.answer;
    EXPECT_EQ(t.console.foreground(), c.yes ? kLightCyan : kLightBlue) << c.answer;
  }
}

TEST_F(BatchTest, ConfirmationPromptAndLineEnds) {
  // Clean configuration is the one operation without the extra line end.
  p.console.type_line("Y");
  p.console.push_key('k');
  clean_configuration(s, p.platform);
  EXPECT_NE(after("ARE YOU SURE (Y/N) ").find("Y\n\n\n Cleaning config of 192.0.2.5\n\n"), std::string::npos)
      << after("ARE YOU SURE (Y/N) ");

  testing::TestPlatform t;
  t.console.type_line("Y");
  t.console.push_key('k');
  reboot_devices(s, t.platform);
  std::string shown = t.console.transcript();
  EXPECT_EQ(shown.rfind("\n  YOU ARE ABOUT TO REBOOT THESE UNITS.  ARE YOU SURE (Y/N) Y\n\nRebooting", 0), 0u) << shown;
  EXPECT_EQ(t.console.cell(2, 3).fg, kLightRed);
}

}  // namespace
}  // namespace vantrel
