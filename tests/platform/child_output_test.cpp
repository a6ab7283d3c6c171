// What an outside program writes is drawn on our screen: line movements act,
// every other byte is a glyph.
#include <gtest/gtest.h>

#include "support/memory_console.h"

namespace vantrel {
namespace {

using testing::MemoryConsole;

TEST(ChildOutput, ControlBytesActOrAreGlyphs) {
  struct Case {
    const char* bytes;
    int row, column;   // where the cursor ends, from 3,5
    const char* row3;  // row 3 from column 1, trailing blanks cut
    const char* row4;
  };
  const Case cases[] = {
      {"abc", 3, 8, "    abc", ""},
      {"abc\rX", 3, 2, "X   abc", ""},
      {"ab\ncd", 4, 3, "    ab", "cd"},  // LF: column 1 of the next row
      {"ab\r\ncd", 4, 3, "    ab", "cd"},
      {"abc\b\bX", 3, 7, "    aXc", ""},                              // BS moves, does not erase
      {"\b\b\b\b\b\bX", 3, 2, "X", ""},                               // never past column 1
      {"a\tb", 3, 10, "    a   b", ""},                               // tab stops at 9, 17, ...
      {"\x1b[2J\x1b]0;T\x07", 3, 15, "    \x1b[2J\x1b]0;T\x07", ""},  // glyphs, not obeyed
  };
  for (const Case& c : cases) {
    MemoryConsole console;
    console.move_cursor(3, 5);
    console.set_color(kLightRed, kBlack);
    console.print_child_output(c.bytes);
    EXPECT_EQ(console.cursor_row(), c.row) << c.bytes;
    EXPECT_EQ(console.cursor_column(), c.column) << c.bytes;
    auto cut = [&](int row) {
      std::string text = console.row_text(row);
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(cut(3), c.row3) << c.bytes;
    EXPECT_EQ(cut(4), c.row4) << c.bytes;
  }
}

TEST(ChildOutput, TabStopsEndAtTheLastColumnAndTextTakesTheCurrentColours) {
  MemoryConsole console;
  console.move_cursor(1, 114);
  console.print_child_output("\t");
  EXPECT_EQ(console.cursor_column(), kScreenColumns);
  console.move_cursor(2, 1);
  console.set_color(kYellow, kBlue);
  console.print_child_output("x");
  EXPECT_EQ(console.cell(2, 1).fg, kYellow);
  EXPECT_EQ(console.cell(2, 1).bg, kBlue);
}

}  // namespace
}  // namespace vantrel
