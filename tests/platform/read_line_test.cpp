#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "support/memory_console.h"

namespace vantrel {
namespace {

using testing::MemoryConsole;

TEST(ReadLine, KeysEchoAndEdit) {
  struct Case {
    const char* name;
    std::string keys;  // events, one per character; "\0" starts a scan code
    std::string line;
    std::string echoed;  // the transcript, the closing line end included
  } cases[] = {
      {"plain line, CR", "10.42.23.1\r", "10.42.23.1", "10.42.23.1\n"},
      {"LF ends it too", "7\n", "7", "7\n"},
      {"backspace 8 and 127",
       "ab\bc\x7f"
       "d\r",
       "ad", "ab c d\n"},
      {"backspace on an empty line", "\b\x7fx\r", "x", "x\n"},
      {"control keys and Escape ignored",
       "a\t\x1b\x01"
       "b\r",
       "ab", "ab\n"},
      {"high bytes are characters", "\x82\xff\r", "\x82\xff", "\x82\xff\n"},
  };
  for (const Case& c : cases) {
    MemoryConsole console;
    for (char k : c.keys) console.push_key(k);
    EXPECT_EQ(read_line(console, console), c.line) << c.name;
    EXPECT_EQ(console.transcript(), c.echoed) << c.name;
  }
}

TEST(ReadLine, ScanCodesAndMouseIgnored) {
  MemoryConsole console;
  console.push_key('1');
  console.push_scan(kScanF5);
  console.push_mouse(kMousePress, kButtonLeft, 3, 3);
  console.push_key('2');
  console.push_key('\r');
  EXPECT_EQ(read_line(console, console), "12");
}

TEST(ReadLine, AtMost10000Characters) {
  MemoryConsole console;
  console.type_line(std::string(10005, 'z'));
  EXPECT_EQ(read_line(console, console), std::string(10000, 'z'));
}

TEST(ReadLine, BackspaceErasesTheCellOfTheLastCharacter) {
  // Across a row end: the character on the last column of the row above.
  MemoryConsole console;
  console.move_cursor(10, 114);
  for (char k : std::string("ab\b\b")) console.push_key(k);
  console.push_key('\r');
  EXPECT_EQ(read_line(console, console), "");
  EXPECT_EQ(console.text_at(10, 114, 2), "  ");

  // On the last cell of row 45 the cursor stays on the character it has
  // just written (nothing scrolls yet): that cell is the one erased.
  MemoryConsole bottom;
  bottom.move_cursor(kScreenRows, 113);
  for (char k : std::string("xyz\b")) bottom.push_key(k);
  bottom.push_key('\r');
  EXPECT_EQ(read_line(bottom, bottom), "xy");
  EXPECT_EQ(bottom.text_at(kScreenRows - 1, 113, 3), "xy ");  // the line end scrolled it up
}

}  // namespace
}  // namespace vantrel
