// F1: readme.txt paged on the tool's own screen, and back to the same table
// page.
#include "table/help_viewer.h"

#include <gtest/gtest.h>

#include "support/fakes.h"
#include "table/table.h"
#include "table_fixture.h"

namespace vantrel {
namespace {

// A line end at the very end adds no empty line: "b\r\n" finishes the list with "b". In the last
// case 117 characters are split at the screen width into 115 and 2.
TEST(HelpLines, LineEndsTabsAndLongLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF and LF end lines", "one\r\ntwo\nthree", {"one", "two", "three"}},
      {"an empty line stays", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"tab to the next 8 columns", "ab\tc\t\td", {"ab      c               d"}},
      {"a lone CR is drawn, not obeyed", "a\rb\x1b[2J", {"a\rb\x1b[2J"}},
      {"longer than the screen goes on below", std::string(115, 'x') + "yz", {std::string(115, 'x'), "yz"}},
  };
  for (const Case& c : cases) EXPECT_EQ(help_lines(c.bytes), c.lines) << c.name;
}

// Records the screen each time the viewer waits for the operator.
class WaitingScreens : public testing::MemoryConsole {
 public:
  // Recording comes before the base class takes the next event, so entry i is the screen on which
  // key i was pressed.
  std::string wait_event() override {
    screens.push_back(screen_text());
    return testing::MemoryConsole::wait_event();
  }
  std::vector<std::string> screens;
};

// The help text has 100 lines, more than two screens of 43, so paging has a start, a middle and an
// end to stop at.
class HelpViewer : public TableFixture {
 protected:
  void SetUp() override {
    std::string readme;
    for (int i = 1; i <= 100; ++i) readme += "help line " + std::to_string(i) + "\r\n";
    dir.write("readme.txt", readme);
  }
  // Row `row` of a recorded screen.
  static std::string row_of(const std::string& screen, int row) {
    // Each pass moves start just past one line end. screen_text ends the last row with '\n' as
    // well, so row 45 needs no special case.
    size_t start = 0;
    for (int r = 1; r < row; ++r) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }
  testing::TempWorkDir dir;
};

TEST_F(HelpViewer, PagesAndReturnsToTheSameTablePage) {
  WaitingScreens console;
  Platform platform{console, console, t.echo, t.processes, t.clock, t.files};
  answering(60);
  // Page 2 and not the first, so that the comparison at the end catches a viewer that resets the
  // page.
  s.paging.current_page = 2;
  ASSERT_EQ(rebuild_table(s, platform), Step::kRedrawTable);
  ASSERT_EQ(redraw_table(s, platform), Step::kTableEventLoop);
  const std::string table = console.screen_text();

  console.push_scan(kScanF1);
  ASSERT_EQ(table_event_loop(s, platform), Step::kHelp);
  // The table's own wait for F1 was recorded too and would shift every index below.
  console.screens.clear();
  struct Press {
    unsigned char scan;  // 0: Esc
    const char* top;     // first text line shown before this key
  } presses[] = {
      {kScanPageDown, "help line 1"},
      {kScanDown, "help line 44"},
      {kScanPageUp, "help line 45"},
      {kScanUp, "help line 2"},
      {kScanUp, "help line 1"},  // stops at the start
      {kScanEnd, "help line 1"},
      {kScanPageDown, "help line 58"},  // the end: a full screen
      {kScanHome, "help line 58"},
      {kScanF10, "help line 1"},  // other keys change nothing
      {0, "help line 1"},
  };
  // The whole script is queued first, because show_help does not return until it reads the Esc.
  for (const Press& p : presses) {
    if (p.scan == 0) {
      console.push_key('\x1b');
    } else {
      console.push_scan(p.scan);
    }
  }
  ASSERT_EQ(show_help(s, platform), Step::kRedrawTable);
  // One screen per wait: a key that does not move the text does not redraw.
  ASSERT_EQ(console.screens.size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(row_of(console.screens[i], 2), presses[i].top) << "wait " << i;
  }
  EXPECT_NE(row_of(console.screens[1], 1).find("Lines 44-86 of 100"), std::string::npos)
      << row_of(console.screens[1], 1);
  EXPECT_NE(row_of(console.screens[0], 45).find("Esc or F1= Back to the table"), std::string::npos);
  EXPECT_EQ(console.cell(1, 1).bg, kDarkGrey);
  EXPECT_TRUE(t.processes.all.empty()) << "no viewer program is started";

  // Redrawn without a rebuild, as the step returned by show_help asks; the text must match the
  // screen from before F1.
  ASSERT_EQ(redraw_table(s, platform), Step::kTableEventLoop);
  EXPECT_EQ(console.screen_text(), table);
}

TEST_F(HelpViewer, F1LeavesToo) {
  // F1 is the only event: a viewer that ignored it would wait again and end in ScriptEnded.
  t.console.push_scan(kScanF1);
  EXPECT_EQ(show_help(s, t.platform), Step::kRedrawTable);
  EXPECT_EQ(t.console.events_left(), 0u);
}

TEST_F(HelpViewer, MissingHelpFileIsSaid) {
  // SetUp has written the file, so it has to go before the viewer opens it.
  unlink((dir.path() + "/readme.txt").c_str());
  t.console.push_key('\x1b');
  show_help(s, t.platform);
  // 58 is the length of the message with its leading blank; the colour is therefore read at column
  // 2, on the first letter.
  EXPECT_EQ(t.console.text_at(2, 1, 58), " readme.txt could not be opened: No such file or directory");
  EXPECT_EQ(t.console.cell(2, 2).fg, kLightRed);
}

}  // namespace
}  // namespace vantrel
