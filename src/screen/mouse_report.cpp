/*
 * Recognises terminal mouse reports at the front of an input buffer and turns complete ones into
 * the console's event texts. parse_mouse_report tells the two report forms apart by their first
 * three bytes; it sets the length to take for a whole or invalid report and leaves it untouched
 * otherwise. MouseEvents::interpret then filters the reports and remembers the last press between
 * calls, so one object must see the presses in order.
 */
#include "screen/mouse_report.h"

#include "screen/console.h"

namespace vantrel {

namespace {

constexpr size_t kMaxSgrLength = 32;

MouseParse parse_sgr(std::string_view bytes, MouseReport* report, size_t* length) {
  // bytes begins with ESC [ <
  int values[3] = {0, 0, 0};
  int count = 0;
  bool digits = false;
  for (size_t i = 3; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (i >= kMaxSgrLength) {
      *length = i;
      return MouseParse::kInvalid;
    }
    if (c >= '0' && c <= '9') {
      // Once a field reaches 100000 further digits are read but ignored: 99999 can still become
      // 999999, so no field overflows int.
      if (values[count] < 100000) values[count] = values[count] * 10 + (c - '0');
      digits = true;
      continue;
    }
    if (c == ';') {
      if (!digits || count >= 2) {
        *length = i + 1;
        return MouseParse::kInvalid;
      }
      ++count;
      digits = false;
      continue;
    }
    if ((c == 'M' || c == 'm') && digits && count == 2) {
      report->code = values[0];
      report->column = values[1];
      report->row = values[2];
      report->release = c == 'm';
      *length = i + 1;
      return MouseParse::kReport;
    }
    // Anything else ends it; an ESC stays for the next key.
    *length = (c >= 0x40 && c <= 0x7e) ? i + 1 : i;
    return MouseParse::kInvalid;
  }
  return MouseParse::kPartial;
}

}  // namespace

MouseParse parse_mouse_report(std::string_view bytes, MouseReport* report, size_t* length) {
  constexpr std::string_view kSgr = "\x1b[<", kX10 = "\x1b[M";
  if (bytes.size() < 3) {
    // Both forms begin with ESC [, so comparing with one of them settles any input of one or two
    // bytes.
    bool prefix = kSgr.substr(0, bytes.size()) == bytes;
    return prefix ? MouseParse::kPartial : MouseParse::kNotMouse;
  }
  if (bytes.substr(0, 3) == kSgr) return parse_sgr(bytes, report, length);
  if (bytes.substr(0, 3) != kX10) return MouseParse::kNotMouse;
  if (bytes.size() < 6) return MouseParse::kPartial;
  auto value = [&](size_t i) { return static_cast<unsigned char>(bytes[i]) - 32; };
  *length = 6;
  // The code may be 0 but cells count from 1: bytes 32, 33, 33 are a left press at column 1, row
  // 1.
  if (value(3) < 0 || value(4) < 1 || value(5) < 1) return MouseParse::kInvalid;
  report->code = value(3);
  report->column = value(4);
  report->row = value(5);
  // X10 has no release form of its own: button 3 means released.
  report->release = (report->code & 3) == 3 && (report->code & 32) == 0;
  return MouseParse::kReport;
}

std::string MouseEvents::interpret(const MouseReport& report, int64_t now_ms) {
  if (report.code & (64 | 128)) return "";  // wheel, extra buttons
  if (report.code & 32) return mouse_event(kMouseMove, kButtonNone);
  if (report.release) return "";
  int code = report.code & 3;
  if (code != 0 && code != 2) return "";  // middle button
  int button = code == 0 ? kButtonLeft : kButtonRight;
  if (have_press_ && button == press_button_ && report.row == press_row_ && report.column == press_column_ &&
      now_ms - press_ms_ <= kDoubleClickMs) {
    // Forgetting the press keeps a third quick click from making another double click: clicks at
    // 0, 200 and 400 ms give press, double click, press.
    have_press_ = false;
    return mouse_event(kMouseDoubleClick, button);
  }
  have_press_ = true;
  press_button_ = button;
  press_ms_ = now_ms;
  press_row_ = report.row;
  press_column_ = report.column;
  return mouse_event(kMousePress, button);
}

}  // namespace vantrel
