// The rules of writing on the 115x45 screen, which the terminal and the
// in-memory console share.
#include "screen/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// Cells count from 1. On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// text is empty.
std::string row_text(const ScreenModel& m, int row) {
  std::string text;
  for (int c = 1; c <= kScreenColumns; ++c) text += static_cast<char>(m.cell(row, c).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Filling column 115 moves on to the next row at once, except on row 45, where the cursor waits on
// the last cell until another byte comes. So 345 bytes from row 44 fill rows 44 and 45, scroll
// once at byte 231 and end waiting again at 45,115.
TEST(ScreenModel, WrapAndTheRow45Rule) {
  struct Case {
    const char* what;
    int row, column;  // where the text starts
    int length;       // of "abc..." repeated
    bool then_move;   // move_cursor(45, 1) before one more byte "Z"
    int end_row, end_column;
    int scrolls;  // how many put() calls moved the screen up
  } cases[] = {
      {"inside a row", 3, 5, 10, false, 3, 15, 0},
      {"to column 115: next row", 3, 106, 10, false, 4, 1, 0},
      {"past column 115", 3, 110, 10, false, 4, 5, 0},
      {"last cell of row 45: no scroll", 45, 106, 10, false, 45, 115, 0},
      {"one more after it: scroll", 45, 106, 11, false, 45, 2, 1},
      {"a move after it: no scroll", 45, 106, 10, true, 45, 2, 0},
      {"two rows past the end", 44, 1, 115 * 3, false, 45, 115, 1},
  };
  for (const Case& c : cases) {
    ScreenModel m;
    m.move_cursor(c.row, c.column);
    int scrolls = 0;
    for (int i = 0; i < c.length; ++i) scrolls += m.put(static_cast<unsigned char>('a' + i % 26)).scrolled;
    if (c.then_move) {
      // Moving away drops the pending scroll, so Z lands in column 1 and leaves the cursor in
      // column 2.
      m.move_cursor(45, 1);
      scrolls += m.put('Z').scrolled;
    }
    EXPECT_EQ(m.row(), c.end_row) << c.what;
    EXPECT_EQ(m.column(), c.end_column) << c.what;
    EXPECT_EQ(scrolls, c.scrolls) << c.what;
  }
}

TEST(ScreenModel, ScrollsAndClearsInTheCurrentColours) {
  ScreenModel m;
  EXPECT_EQ(m.cell(45, 115), (ScreenCell{' ', kLightGrey, kBlack})) << "light grey on black from the start";
  m.move_cursor(2, 1);
  m.set_color(kYellow, kBlue);
  for (char c : std::string("second")) m.put(static_cast<unsigned char>(c));
  m.set_color(kLightRed, kGreen);
  m.move_cursor(45, 1);
  // True says that the screen scrolled, so the text from row 2 is now looked for in row 1.
  EXPECT_TRUE(m.new_line());
  EXPECT_EQ(row_text(m, 1), "second");
  EXPECT_EQ(m.cell(1, 1), (ScreenCell{'s', kYellow, kBlue}));
  EXPECT_EQ(m.cell(45, 1), (ScreenCell{' ', kLightRed, kGreen})) << "the new row";
  // This is the old row 45, moved up with its own colours: set_color affects later writing and the
  // newly opened row, not cells already there.
  EXPECT_EQ(m.cell(44, 1), (ScreenCell{' ', kLightGrey, kBlack}));

  m.set_color(kKeep, kCyan);  // -1 keeps the foreground
  m.clear();
  // Clearing fills with the current pair, here the kept light red on the new cyan.
  for (int r : {1, 23, 45}) EXPECT_EQ(m.cell(r, 115), (ScreenCell{' ', kLightRed, kCyan})) << r;
  EXPECT_EQ(m.row(), 1);
  EXPECT_EQ(m.column(), 1);
  // Each colour is checked against the range, and one outside it leaves the current value
  // standing.
  m.set_color(16, 99);  // outside 0..15: unchanged
  EXPECT_EQ(m.fg(), kLightRed);
  EXPECT_EQ(m.bg(), kCyan);
}

}  // namespace
}  // namespace vantrel
