// The real terminal: ECMA-48 / xterm control sequences on the tty.
#pragma once

#include "platform/console.h"

namespace vantrel {

class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  // Puts the terminal back exactly as it was found; safe to call twice.
  void restore();

  void set_screen_size(int columns, int rows) override;
  void set_title(std::string_view title) override;
  void set_cursor_size(int percent) override;
  void set_mouse_input(bool on) override;
  void clear_screen() override;
  void move_cursor(int row, int column) override;
  void set_color(int foreground, int background = kKeep) override;
  void print_text(std::string_view text) override;
  void new_line() override;
  void write_stdout(std::string_view text, bool line_end = false) override;
  std::string wait_event() override;
  int mouse_row() const override { return mouse_row_; }
  int mouse_column() const override { return mouse_column_; }
  int cursor_row() const override { return row_; }
  int cursor_column() const override { return column_; }
  int foreground() const override { return fg_; }
  int background() const override { return bg_; }
  void flush() override;
  void suspend_for_child() override;
  void resume_after_child() override;

 private:
  int row_ = 1, column_ = 1;
  int fg_ = kLightGrey, bg_ = kBlack;
  int mouse_row_ = 0, mouse_column_ = 0;
};

}  // namespace vantrel
