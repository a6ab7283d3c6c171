#include "support/memory_console.h"

namespace vantrel::testing {

MemoryConsole::MemoryConsole() { clear_screen(); clears_ = 0; }

void MemoryConsole::set_screen_size(int, int) {}

void MemoryConsole::set_cursor_size(int percent) {
  cursor_size_ = percent < 10 ? 10 : percent > 99 ? 99 : percent;
}

void MemoryConsole::clear_screen() {
  for (auto& row : cells_)
    for (auto& c : row) c = Cell{' ', fg_, bg_};
  row_ = 1;
  column_ = 1;
  pending_wrap_ = false;
  ++clears_;
}

void MemoryConsole::move_cursor(int row, int column) {
  if (row >= 1 && row <= kScreenRows) row_ = row;
  if (column >= 1 && column <= kScreenColumns) column_ = column;
  if (column_ > kScreenColumns) column_ = kScreenColumns;
  pending_wrap_ = false;
}

void MemoryConsole::set_color(int foreground, int background) {
  if (foreground >= 0 && foreground <= 15) fg_ = foreground;
  if (background >= 0 && background <= 15) bg_ = background;
}

void MemoryConsole::scroll_up() {
  for (int r = 0; r + 1 < kScreenRows; ++r) cells_[r] = cells_[r + 1];
  for (auto& c : cells_[kScreenRows - 1]) c = Cell{' ', fg_, bg_};
}

void MemoryConsole::put(unsigned char ch) {
  if (pending_wrap_) {
    scroll_up();
    row_ = kScreenRows;
    column_ = 1;
    pending_wrap_ = false;
  }
  cells_[row_ - 1][column_ - 1] = Cell{ch, fg_, bg_};
  if (column_ < kScreenColumns) {
    ++column_;
  } else if (row_ < kScreenRows) {
    ++row_;
    column_ = 1;
  } else {
    pending_wrap_ = true;
  }
}

void MemoryConsole::print_text(std::string_view text) {
  transcript_.append(text);
  for (char c : text) put(static_cast<unsigned char>(c));
}

void MemoryConsole::new_line() {
  transcript_.push_back('\n');
  pending_wrap_ = false;
  column_ = 1;
  if (row_ < kScreenRows) {
    ++row_;
  } else {
    scroll_up();
  }
}

void MemoryConsole::write_stdout(std::string_view text, bool line_end) {
  print_text(text);
  if (line_end) new_line();
}

void MemoryConsole::push_mouse(int kind, int button, int row, int column) {
  push_event(mouse_event(kind, button));
  mouse_positions_.emplace_back(row, column);
}

void MemoryConsole::type_line(std::string_view line) {
  for (char c : line) push_key(c);
  push_key('\r');
}

std::string MemoryConsole::wait_event() {
  if (events_.empty()) throw ScriptEnded();
  std::string event = std::move(events_.front());
  events_.pop_front();
  if (event.size() == 4 && static_cast<unsigned char>(event[0]) == 255 &&
      static_cast<unsigned char>(event[1]) == 255 && !mouse_positions_.empty()) {
    mouse_row_ = mouse_positions_.front().first;
    mouse_column_ = mouse_positions_.front().second;
    mouse_positions_.pop_front();
  }
  return event;
}

std::string MemoryConsole::row_text(int row) const {
  std::string text;
  for (const Cell& c : cells_[row - 1]) text.push_back(static_cast<char>(c.ch));
  return text;
}

std::string MemoryConsole::text_at(int row, int column, int length) const {
  return row_text(row).substr(column - 1, length);
}

std::string MemoryConsole::screen_text() const {
  std::string text;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string line = row_text(r);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace vantrel::testing
