// The real terminal: ECMA-48 / xterm control sequences on the tty, no
// curses, so outside tools can write to the same terminal between our
// outputs. The screen is 115x45 whatever the terminal's size: the console
// keeps its own cursor, wraps at column 115 by explicit moves and scrolls
// rows 1..45 only.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/mouse_report.h"

namespace vantrel {

class TerminalConsole : public Console {
 public:
  // Standard input and output, with the program's signal handling.
  TerminalConsole();
  // in_fd and out_fd: the terminal (tests pass the two ends of a pty).
  // With handle_signals the break key (SIGINT) ends the program with status
  // 130 and SIGTERM, SIGHUP, SIGQUIT and the crash signals end it by their
  // default action, each after putting the terminal back.
  TerminalConsole(int in_fd, int out_fd, bool handle_signals);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes the terminal: raw input (signal keys kept), no job-control stop
  // key, our modes, the cursor where the terminal has it. False, with the
  // reason, when input or output is no terminal.
  bool start(std::string* error);
  // Puts the terminal back exactly as it was found; safe to call twice, and
  // on a terminal that has gone away.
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

  int cursor_size() const { return cursor_size_; }
  // write() calls made so far: one per flush of buffered output.
  int64_t writes() const { return writes_; }

 private:
  void put_glyph(unsigned char byte);
  void sync_colors();
  void sync_cursor();
  void scroll_up();
  void enter_modes();
  int terminal_rows();
  void write_all(std::string_view bytes);
  // Reads what the terminal sent into in_; false when nothing came within
  // timeout_ms (-1: wait as long as it takes).
  bool read_input(int timeout_ms);
  // Asks the terminal where the cursor is and continues from there.
  void query_cursor();
  [[noreturn]] void input_lost();

  int in_fd_, out_fd_;
  bool handle_signals_;
  bool linux_console_ = false;  // TERM=linux: its own cursor shape sequence
  std::atomic<bool> taken_{false};
  termios original_{}, raw_{};

  std::string out_;          // buffered output
  std::string in_;           // bytes read, not yet decoded
  bool timed_out_ = false;   // in_ waited its time-out with nothing new

  int row_ = 1, column_ = 1;
  bool pending_wrap_ = false;  // the last cell of row 45 was filled
  int fg_ = kLightGrey, bg_ = kBlack;
  // Where the terminal's own cursor is and which colours it has set;
  // 0 / -1 when not known.
  int term_row_ = 0, term_column_ = 0;
  int term_fg_ = -1, term_bg_ = -1;
  int term_columns_ = kScreenColumns;
  int region_bottom_ = 0;

  int cursor_size_ = 25;
  bool mouse_on_ = false;
  int mouse_row_ = 0, mouse_column_ = 0;
  MouseEvents mouse_events_;
  int64_t writes_ = 0;
};

}  // namespace vantrel
