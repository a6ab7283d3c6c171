#include "screen/console.h"

#include "screen/clock.h"

namespace vantrel {

std::string key_event(char c) { return std::string(1, c); }

std::string scan_event(unsigned char scan_code) { return std::string(1, '\0') + static_cast<char>(scan_code); }

std::string mouse_event(int kind, int button) {
  return std::string("\xff\xff") + static_cast<char>(kind) + static_cast<char>(button);
}

bool is_mouse_event(const std::string& event, int kind, int button) { return event == mouse_event(kind, button); }

void ConsoleInput::pause(Clock& clock, int ms) { clock.pause_ms(ms); }

void pause_on_screen(Console& console, ConsoleInput& input, Clock& clock, int ms) {
  console.flush();  // shown during the pause, not after it
  input.pause(clock, ms);
}

void notice_drawn(Console& console, ConsoleInput& input) {
  console.flush();
  input.discard_input();
}

std::string wait_key_or_click(ConsoleInput& input) {
  for (;;) {
    std::string event = input.wait_event();
    if (event.size() == 4 && static_cast<unsigned char>(event[0]) == 255 &&
        static_cast<unsigned char>(event[1]) == 255 && event[2] == kMouseMove) {
      continue;
    }
    return event;
  }
}

std::string read_line(ConsoleInput& input, Console& console) {
  constexpr size_t kMaxLine = 10000;
  std::string line;
  // The last echoed character filled the last cell of row 45: the cursor
  // still stands on it (nothing scrolls until more text follows).
  bool on_last_echo = false;
  for (;;) {
    std::string event = input.wait_event();
    if (event.size() != 1) continue;  // scan codes and mouse events
    unsigned char c = static_cast<unsigned char>(event[0]);
    if (c == '\r' || c == '\n') {
      console.new_line();
      return line;
    }
    if (c == 8 || c == 127) {
      if (line.empty()) continue;
      line.pop_back();
      int row = console.cursor_row();
      int column = console.cursor_column();
      if (on_last_echo) {
        on_last_echo = false;
        console.move_cursor(row, column);
      } else if (column > 1) {
        console.move_cursor(row, column - 1);
      } else if (row > 1) {
        console.move_cursor(row - 1, kScreenColumns);
      }
      int r = console.cursor_row(), col = console.cursor_column();
      console.print_text(" ");
      console.move_cursor(r, col);
      continue;
    }
    if (c >= 32 && line.size() < kMaxLine) {
      line.push_back(static_cast<char>(c));
      int row = console.cursor_row(), column = console.cursor_column();
      console.print_text(event);
      on_last_echo = console.cursor_row() == row && console.cursor_column() == column;
    }
  }
}

}  // namespace vantrel
