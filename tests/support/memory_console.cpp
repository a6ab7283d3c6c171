/*
 * Plays a scripted operator against the screen code. Pushed events wait in queues, and wait_event
 * hands them out one at a time after recording the screen. Mouse positions travel in a queue of
 * their own beside the events, so the two have to stay in step.
 */
#include "support/memory_console.h"

namespace vantrel::testing {

MemoryConsole::MemoryConsole() { set_view(this); }

void MemoryConsole::push_mouse(int kind, int button, int row, int column) {
  push_event(mouse_event(kind, button));
  mouse_positions_.emplace_back(row, column);
}

void MemoryConsole::type_line(std::string_view line) {
  for (char c : line) push_key(c);
  push_key('\r');
}

std::string MemoryConsole::wait_event() {
  // Recorded even when the script is about to end, so the last screen is kept too.
  screens_at_waits_.push_back(screen_text());
  if (!typed_ahead_.empty()) {
    std::string event = std::move(typed_ahead_.front());
    typed_ahead_.pop_front();
    return event;
  }
  if (events_.empty()) throw ScriptEnded();
  std::string event = std::move(events_.front());
  events_.pop_front();
  // Four bytes with two leading 255s mark a mouse event, and only such an event takes the next
  // queued position.
  if (event.size() == 4 && static_cast<unsigned char>(event[0]) == 255 && static_cast<unsigned char>(event[1]) == 255 &&
      !mouse_positions_.empty()) {
    mouse_row_ = mouse_positions_.front().first;
    mouse_column_ = mouse_positions_.front().second;
    mouse_positions_.pop_front();
  }
  return event;
}

std::string MemoryConsole::row_text(int row) const {
  std::string text;
  for (int c = 1; c <= kScreenColumns; ++c) text.push_back(static_cast<char>(screen().cell(row, c).ch));
  return text;
}

std::string MemoryConsole::text_at(int row, int column, int length) const {
  return row_text(row).substr(column - 1, length);
}

std::string MemoryConsole::screen_text() const {
  std::string text;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string line = row_text(r);
    // On a blank row npos + 1 wraps to 0, which erases the whole line.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace vantrel::testing
