/*
 * Feeds scripted keys and mouse events to the table's event loop and checks the step returned, the
 * selected rows, the programs launched and the screen. A test draws the table with show before it
 * sends events, since a mouse row means something only on a drawn page. From there act runs one
 * loop step per event and goes no further, while push with run_table also follows the rebuild and
 * redraw steps an event leads to. Session and console last for a whole test, so the tests that run
 * through a table of cases assign a fresh Session for each case.
 */
#include <set>
#include <string>
#include <vector>

#include "table_fixture.h"

namespace vantrel {
namespace {

// Screen rows count from 1, so a row of 0 marks an event without a position, and push tells the
// two kinds apart by it.
struct Event {
  std::string text;
  int row = 0;  // mouse events only
  int column = 0;
};

Event key(char c) { return {key_event(c), 0, 0}; }
Event scan(unsigned char code) { return {scan_event(code), 0, 0}; }
// Column 10 lies within the address field; cases that pass 80 or 100 show that a press counts
// anywhere along the row.
Event press(int row, int column = 10) { return {mouse_event(kMousePress, kButtonLeft), row, column}; }
Event double_click(int row, int column = 10) { return {mouse_event(kMouseDoubleClick, kButtonLeft), row, column}; }
Event right_press(int row, int column = 10) { return {mouse_event(kMousePress, kButtonRight), row, column}; }

// 45 devices: page 1 shows rows 1..41 on screen rows 4..44, page 2 rows 41..45
// on screen rows 4..8.
class TableEvents : public TableFixture {
 protected:
  // Nothing is drawn here, because tests still change the page or the session before they call
  // show.
  void SetUp() override {
    answering(45);
    s.device_password = "s3cret";
  }
  void push(const std::vector<Event>& events) {
    for (const Event& e : events) {
      // Bytes 2 and 3 of the text hold the kind and the button. The event is built again through
      // push_mouse because that also queues its position; the casts keep values above 127 from
      // turning negative.
      if (e.row > 0) {
        t.console.push_mouse(static_cast<unsigned char>(e.text[2]), static_cast<unsigned char>(e.text[3]), e.row,
                             e.column);
      } else {
        t.console.push_event(e.text);
      }
    }
  }
  // One table_event_loop step per event; the steps they return.
  std::vector<Step> act(const std::vector<Event>& events) {
    // The loop below ends when the pushed events are used up, and goes on even after a step that
    // leads out of the table.
    push(events);
    std::vector<Step> steps;
    while (t.console.events_left() > 0) steps.push_back(table_event_loop(s, t.platform));
    return steps;
  }
  std::set<int> selected() const {
    std::set<int> rows;
    // Rows of s.cpe count from 1, and entries past alive_count are left out.
    for (int r = 1; r <= s.alive_count; ++r) {
      if (s.cpe[r].selected == 1) rows.insert(r);
    }
    return rows;
  }
};

// `selected` holds device rows, not screen rows, so a press on screen row 4 of page 2 is expected
// as 41.
struct StayCase {
  const char* what;
  int page;
  std::string password;
  std::vector<Event> events;
  std::set<int> selected;
  std::vector<std::string> launched;
};

// Events that stay in the table: they change at most the number and address
// of the rows they toggle.
TEST_F(TableEvents, EventsThatStayInTheTable) {
  // Device row = screen row - 3 + 40 for each page before this one: screen row 8 on page 2 is 45,
  // and row 9 would be 46, which no device has. A double click leaves the selection alone: after
  // press(5) and double_click(5) row 2 is selected by the press, and double_click(4) on its own
  // selects nothing.
  const StayCase cases[] = {
      {"press on screen row 4, page 1", 1, "s3cret", {press(4)}, {1}, {}},
      {"press on screen row 44, page 1", 1, "s3cret", {press(44)}, {41}, {}},
      {"press on screen row 4, page 2", 2, "s3cret", {press(4)}, {41}, {}},
      {"press on screen row 8, page 2", 2, "s3cret", {press(8, 100)}, {45}, {}},
      {"a second press clears again", 1, "s3cret", {press(6), press(6, 80)}, {}, {}},
      {"header, headings, footer", 1, "s3cret", {press(1), press(2), press(3), press(45)}, {}, {}},
      {"below the last row of the last page", 2, "s3cret", {press(9), press(44)}, {}, {}},
      {"double click: toggles, then PuTTY",
       1,
       "s3cret",
       {press(5), double_click(5)},
       {2},
       {"putty.exe -pw s3cret admin@192.0.2.2"}},
      {"double click with an empty password", 2, "", {press(6), double_click(6)}, {43}, {"putty.exe admin@192.0.2.43"}},
      {"a password with blanks and a semicolon stays one value",
       1,
       "a b;reboot",
       {double_click(4)},
       {},
       {"putty.exe -pw 'a b;reboot' admin@192.0.2.1"}},
      {"double click on the headings starts nothing", 1, "s3cret", {double_click(3), double_click(45)}, {}, {}},
      {"right double click and moves do nothing",
       1,
       "s3cret",
       {{mouse_event(kMouseDoubleClick, kButtonRight), 10, 10}, {mouse_event(kMouseMove, kButtonNone), 12, 12}},
       {},
       {}},
      {"F10 opens the help file", 1, "s3cret", {scan(kScanF10)}, {}, {"notepad.exe readme.txt"}},
      {"keys the table does not name",
       1,
       "s3cret",
       {scan(kScanHome), scan(kScanEnd), scan(kScanUp), scan(kScanDown), scan(kScanLeft), scan(kScanRight),
        scan(kScanF2), key('a'), key('\r')},
       {},
       {}},
  };
  for (const StayCase& c : cases) {
    SCOPED_TRACE(c.what);
    t.console.clear_screen();
    // A new session drops the selection and page of the case before, and with them what SetUp
    // filled in, so the devices and the password are set again.
    Session fresh;
    s = fresh;
    answering(45);
    s.device_password = c.password;
    s.paging.current_page = static_cast<int16_t>(c.page);
    show();
    t.processes.launched.clear();
    // The table as drawn, kept to compare cell by cell once the events have run.
    testing::MemoryConsole before = t.console;
    int clears = t.console.clears();

    for (Step step : act(c.events)) EXPECT_EQ(step, Step::kTableEventLoop);
    EXPECT_EQ(selected(), c.selected);
    EXPECT_EQ(t.processes.launched, c.launched);
    EXPECT_TRUE(t.processes.waited.empty());
    // No further clear: a toggle paints over its own cells and leaves the rest of the screen
    // standing.
    EXPECT_EQ(t.console.clears(), clears);
    for (int row = 1; row <= 45; ++row) {
      EXPECT_EQ(t.console.row_text(row), before.row_text(row));
      for (int column = 1; column <= 115; ++column) {
        // On page 2, screen row 5 gives 5 - 3 + 40 = 42.
        int r = row - 3 + (c.page - 1) * 40;
        int address_end = 6 + static_cast<int>(("192.0.2." + std::to_string(r)).size());
        // Just the number in columns 1 to 3 and the address may change colour, not the blanks
        // between them. r <= 45 leaves out the empty screen rows under the last device on page 2.
        bool toggled_cell = row >= 4 && row <= 44 && r <= 45 && (column <= 3 || (column >= 6 && column < address_end));
        int fg = t.console.cell(row, column).fg;
        EXPECT_EQ(t.console.cell(row, column).bg, before.cell(row, column).bg);
        if (toggled_cell) {
          // Unselected rows must be light grey again, which covers the row that is pressed twice.
          EXPECT_EQ(fg, c.selected.count(r) ? kLightRed : kLightGrey) << row << "," << column;
        } else {
          EXPECT_EQ(fg, before.cell(row, column).fg) << row << "," << column;
        }
      }
    }
    // The cursor belongs on the row of the last mouse event, even where that event toggled
    // nothing, as on the headings.
    const Event& last = c.events.back();
    if (last.row > 0) {
      EXPECT_EQ(t.console.cursor_row(), last.row);
    }
  }
}

TEST_F(TableEvents, TheCursorFollowsTheMouseOnceItHasMoved) {
  show();
  // With no mouse event so far, a key must leave the cursor where the table put it.
  int row = t.console.cursor_row(), column = t.console.cursor_column();
  act({scan(kScanHome)});
  EXPECT_EQ(t.console.cursor_row(), row);
  EXPECT_EQ(t.console.cursor_column(), column);
  act({{mouse_event(kMouseMove, kButtonNone), 20, 33}, scan(kScanEnd)});
  EXPECT_EQ(t.console.cursor_row(), 20);
  EXPECT_EQ(t.console.cursor_column(), 33);
  act({press(9, 70)});  // the toggle draws, the next event brings the cursor back
  act({key('x')});
  EXPECT_EQ(t.console.cursor_row(), 9);
  EXPECT_EQ(t.console.cursor_column(), 70);
}

struct LeaveCase {
  const char* what;
  int rows;
  std::vector<Event> events;
  Step step;
};

TEST_F(TableEvents, EventsThatLeaveTheTable) {
  // With no devices listed, neither button has anything to act on, so those two cases stay in
  // kTableEventLoop.
  const LeaveCase cases[] = {
      {"F9", 45, {scan(kScanF9)}, Step::kBatchMenu},
      {"right press on a device row", 45, {right_press(10)}, Step::kBatchMenu},
      {"right press on the header", 45, {right_press(1)}, Step::kBatchMenu},
      {"right press on the footer", 45, {right_press(45)}, Step::kBatchMenu},
      {"right press without devices", 0, {right_press(10)}, Step::kTableEventLoop},
      {"left press without devices", 0, {press(4)}, Step::kTableEventLoop},
      {"F5", 45, {scan(kScanF5)}, Step::kRescan},
      {"F1", 45, {scan(kScanF1)}, Step::kHelp},
      {"F7", 45, {scan(kScanF7)}, Step::kRebuildTable},
      {"F8", 45, {scan(kScanF8)}, Step::kRebuildTable},
      {"Page Up", 45, {scan(kScanPageUp)}, Step::kRedrawTable},
      {"Page Down", 45, {scan(kScanPageDown)}, Step::kRedrawTable},
      {"Esc", 45, {key('\x1b')}, Step::kPassStart},
  };
  for (const LeaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session fresh;
    s = fresh;
    answering(c.rows);
    // Marked before the table is built, so the rebuild has to keep the mark. Screen row 10 is
    // device row 7: a right press there must open the menu with row 3 still the only one selected.
    s.cpe[3].selected = 1;
    show();
    std::vector<Step> steps = act(c.events);
    EXPECT_EQ(steps.back(), c.step);
    // Checked for the menu alone, since other keys here, such as F7, may change the selection.
    if (c.step == Step::kBatchMenu) {
      EXPECT_EQ(selected(), std::set<int>{3});
    }
    EXPECT_TRUE(t.processes.launched.empty());
  }
}

TEST_F(TableEvents, PagingStaysInRange) {
  show();
  push({scan(kScanPageUp)});
  // Page Up leads to kRedrawTable; run_table redraws and stops at the empty script, so the checks
  // below see the finished page.
  EXPECT_EQ(run_table(Step::kTableEventLoop), Step::kTableEventLoop);
  EXPECT_EQ(s.paging.current_page, 1);
  EXPECT_EQ(t.console.text_at(4, 1, 14), "  1  192.0.2.1");

  push({scan(kScanPageDown)});
  run_table(Step::kTableEventLoop);
  EXPECT_EQ(s.paging.current_page, 2);
  EXPECT_EQ(t.console.text_at(4, 1, 15), " 41  192.0.2.41");

  // 45 devices make two pages, so this second Page Down has nowhere to go: row 45 stays on screen
  // row 8 with blanks below it.
  push({scan(kScanPageDown)});
  run_table(Step::kTableEventLoop);
  EXPECT_EQ(s.paging.current_page, 2);
  EXPECT_EQ(t.console.text_at(8, 1, 15), " 45  192.0.2.45");
  EXPECT_EQ(t.console.text_at(9, 1, 15), std::string(15, ' '));
}

TEST_F(TableEvents, SelectAllThenNoneRebuildsOnTheSamePage) {
  s.paging.current_page = 2;
  show();
  push({scan(kScanF7)});
  run_table(Step::kTableEventLoop);
  EXPECT_EQ(selected().size(), 45u);
  EXPECT_EQ(s.paging.current_page, 2);
  // The span takes in the blanks around the address: a rebuilt row has them in its own colour,
  // while a mouse toggle leaves them as they were.
  expect_span(8, 1, " 45  192.0.2.45 ", kLightRed);

  push({scan(kScanF8)});
  run_table(Step::kTableEventLoop);
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(s.paging.current_page, 2);
  expect_span(8, 1, " 45  192.0.2.45 ", kLightGrey);
}

TEST_F(TableEvents, RefreshClearsTheSweepResultsAndKeepsThePage) {
  s.paging.current_page = 2;
  show();
  // Run with act, which stops after the table's own part of F5 and does not go on to the rescan.
  act({scan(kScanF5)});
  EXPECT_EQ(s.host[1].alive, 0);
  EXPECT_EQ(s.host[1].rtt, 0.0f);
  EXPECT_EQ(s.host[1].firmware, "1.3.2");  // only the sweep's values go
  EXPECT_EQ(s.paging.current_page, 2);
}

TEST_F(TableEvents, EscAsksForANewAddress) {
  show();
  // Given another value first, so that "XXX" can only come from the Esc step.
  s.target_address = "192.0.2";
  act({key('\x1b')});
  EXPECT_EQ(s.target_address, "XXX");
  // Blank rows are cut to nothing, which leaves just their 45 line ends.
  EXPECT_EQ(t.console.screen_text(), std::string(45, '\n'));
  EXPECT_EQ(t.console.cell(1, 1).bg, kBlack);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The table leaves the cursor and colours where its last field, a row's host
// name, leaves them, and Esc and F5 go on in them; an empty table's footer
// (black on dark grey) does not paint the next screen.
TEST_F(TableEvents, TheNextScreensGoOnInTheColoursTheTableLeaves) {
  show();
  // The host name field takes 14 columns from 32, so the cursor comes to rest at 46, on the row of
  // the page's last device.
  EXPECT_EQ(t.console.cursor_row(), table_screen_row(s.paging, s.paging.page_last_row[1]));
  EXPECT_EQ(t.console.cursor_column(), 46);
  // The table is drawn anew for each event, because the one before has led out of it.
  for (const Event& e : {key('\x1b'), scan(kScanF5)}) {
    show();
    act({e});
    EXPECT_EQ(t.console.foreground(), kLightCyan) << e.text;
    EXPECT_EQ(t.console.background(), kBlack) << e.text;
  }

  // With no device row on the page, there is no host name to set the last colours.
  answering(0);
  show();
  act({key('\x1b')});
  EXPECT_EQ(t.console.foreground(), kLightGrey);
  EXPECT_EQ(t.console.background(), kBlack);
  // A cell far from the header and footer bars, so its background is the one the screen was
  // cleared with.
  EXPECT_EQ(t.console.cell(20, 50).bg, kBlack);
}

}  // namespace
}  // namespace vantrel
