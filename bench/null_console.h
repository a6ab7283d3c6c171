// A console that drops the screen output, so a benchmark measures the step's
// own work. It keeps the cursor and colours, which the steps read back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace vantrel {

class NullConsole : public Console {
 public:
  void set_screen_size(int, int) override {}
  void set_title(std::string_view) override {}
  void set_cursor_size(int) override {}
  void set_mouse_input(bool) override {}
  void clear_screen() override { row_ = column_ = 1; }
  void move_cursor(int row, int column) override {
    if (row >= 1 && row <= kScreenRows) row_ = row;
    if (column >= 1 && column <= kScreenColumns) column_ = column;
  }
  void set_color(int foreground, int background = kKeep) override {
    if (foreground >= 0 && foreground <= 15) fg_ = foreground;
    if (background >= 0 && background <= 15) bg_ = background;
  }
  void print_text(std::string_view text) override { bytes += text.size(); }
  void new_line() override {
    if (row_ < kScreenRows) ++row_;
    column_ = 1;
  }
  void write_stdout(std::string_view text, bool line_end = false) override {
    print_text(text);
    if (line_end) new_line();
  }
  std::string wait_event() override { return key_event('\r'); }
  int mouse_row() const override { return 0; }
  int mouse_column() const override { return 0; }
  int cursor_row() const override { return row_; }
  int cursor_column() const override { return column_; }
  int foreground() const override { return fg_; }
  int background() const override { return bg_; }
  void flush() override {}

  size_t bytes = 0;  // what would have reached the screen

 private:
  int row_ = 1, column_ = 1, fg_ = kLightGrey, bg_ = kBlack;
};

}  // namespace vantrel
