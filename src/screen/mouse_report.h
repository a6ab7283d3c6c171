// Mouse reports as terminals send them, and what the tool makes of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// One report: the button code as xterm defines it (low two bits the button,
// 32 a move, 64 the wheel, 128 the extra buttons; 4, 8, 16 the modifiers),
// the cell, and whether it is a release.
struct MouseReport {
  int code = 0;
  int row = 0;
  int column = 0;
  bool release = false;
};

enum class MouseParse {
  kReport,    // a whole report: length bytes, report filled in
  kNotMouse,  // the bytes do not begin a mouse report
  kPartial,   // the beginning of a report; more bytes are needed
  kInvalid,   // began like a report but is none: length bytes to drop
};

// Reads the report at the front of bytes: SGR "ESC [ < code ; column ; row M"
// (m for a release) or X10 "ESC [ M" and three bytes, each value + 32.
MouseParse parse_mouse_report(std::string_view bytes, MouseReport* report, size_t* length);

// Turns reports into event texts: a left or right press, a second press of
// the same button on the same cell within kDoubleClickMs as a double click,
// any move;
// releases, the middle button and the wheel give "".
class MouseEvents {
 public:
  static constexpr int64_t kDoubleClickMs = 400;
  std::string interpret(const MouseReport& report, int64_t now_ms);

 private:
  bool have_press_ = false;
  int press_button_ = 0;
  int64_t press_ms_ = 0;
  int press_row_ = 0, press_column_ = 0;
};

}  // namespace vantrel
