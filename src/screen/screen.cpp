/*
 * Applies console calls to the screen's stored state and passes them on to a view when there is
 * one. The state changes first and the view is told afterwards, so a screen without a view still
 * keeps its contents. Child output is split at its control characters and goes through the same
 * printing, line-end and cursor calls as other drawing.
 */
#include "screen/screen.h"

#include <algorithm>

namespace vantrel {

void Screen::set_title(std::string_view title) {
  title_ = title;
  if (view_ != nullptr) view_->title_changed(title);
}

void Screen::set_cursor_size(int percent) {
  cursor_size_ = std::clamp(percent, 10, 99);
  if (view_ != nullptr) view_->cursor_size_changed(cursor_size_);
}

void Screen::set_mouse_input(bool on) {
  mouse_on_ = on;
  if (view_ != nullptr) view_->mouse_input_changed(on);
}

void Screen::clear_screen() {
  model_.clear();
  if (view_ != nullptr) view_->cleared();
}

void Screen::print_text(std::string_view text) {
  if (view_ == nullptr) {
    for (char c : text) model_.put(static_cast<unsigned char>(c));
    return;
  }
  for (char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The model places the byte first, and its result is what the view needs to draw it.
    view_->put(model_.put(byte), byte);
  }
  view_->printed(text);
}

void Screen::new_line() {
  bool scrolled = model_.new_line();
  if (view_ != nullptr) view_->line_ended(scrolled);
}

void Screen::print_child_output(std::string_view bytes) {
  size_t start = 0;
  auto flush_text = [&](size_t end) {
    if (end > start) print_text(bytes.substr(start, end - start));
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c != '\r' && c != '\n' && c != '\b' && c != '\t') continue;
    // Text before a control character must be printed first, because the column read below depends
    // on it.
    flush_text(i);
    start = i + 1;
    int column = cursor_column();
    switch (c) {
      case '\r':
        move_cursor(0, 1);
        break;
      case '\n':
        new_line();
        break;
      case '\b':
        if (column > 1) move_cursor(0, column - 1);
        break;
      default: {  // TAB
        // From column 12 the stop is (11 / 8 + 1) * 8 + 1 = 17; a stop past the right edge becomes
        // the last column, so a tab never wraps.
        int stop = ((column - 1) / 8 + 1) * 8 + 1;
        move_cursor(0, stop <= kScreenColumns ? stop : kScreenColumns);
        break;
      }
    }
  }
  flush_text(bytes.size());
}

void Screen::flush() {
  if (view_ != nullptr) view_->flushed();
}

}  // namespace vantrel
