// The console of the report mode: the steps of a pass draw on it as on the
// screen, and it draws nothing. What they write tells it how far the pass
// is; when a progress stream is given (standard error on a terminal) it
// keeps one progress line there.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace vantrel {

// With no terminal to put back, the break key (status 130) and SIGTERM,
// SIGHUP and SIGQUIT (their default action) still end the outside programs'
// groups and remove a save's temporary files before the program ends.
void end_children_on_signals();

class ReportConsole : public Console {
 public:
  // progress: where the progress line goes, or nullptr for none.
  explicit ReportConsole(std::FILE* progress = nullptr) : progress_(progress) {}
  ~ReportConsole() override { end_progress(); }

  // Which pass of how many the next texts belong to.
  void set_pass(int pass, int passes) {
    pass_ = pass;
    passes_ = passes;
  }
  // Clears the progress line.
  void end_progress();
  // With blocks asked side by side, each on a console of its own: the
  // progress line tells how many of them are done. Thread-safe with itself.
  void show_blocks_done(int done, int blocks);

  void set_screen_size(int, int) override {}
  void set_title(std::string_view) override {}
  void set_cursor_size(int) override {}
  void set_mouse_input(bool) override {}
  // The cursor and colours are kept, since the steps read them back.
  void clear_screen() override { row_ = column_ = 1; }
  void move_cursor(int row, int column) override;
  void set_color(int foreground, int background = kKeep) override;
  void print_text(std::string_view text) override;
  void new_line() override;
  void write_stdout(std::string_view text, bool line_end = false) override {
    print_text(text);
    if (line_end) new_line();
  }
  void print_child_output(std::string_view) override {}
  bool shows_child_output() const override { return false; }
  // Nothing in a report pass waits for the operator; should anything ask,
  // it gets Esc, the key that leaves.
  std::string wait_event() override { return key_event('\x1b'); }
  int mouse_row() const override { return 0; }
  int mouse_column() const override { return 0; }
  int cursor_row() const override { return row_; }
  int cursor_column() const override { return column_; }
  int foreground() const override { return fg_; }
  int background() const override { return bg_; }
  void flush() override {}

  // The progress line as it stands ("" before any pass text).
  std::string progress_line() const;

 private:
  enum class Phase { kNone, kSweep, kSwept, kIdentify };
  // Reads the pass's own texts: the sweep's heading and dots, its count of
  // alive hosts, the identification heading and each device's progress line.
  void follow(std::string_view text);
  void show();

  std::FILE* progress_;
  int pass_ = 1, passes_ = 1;
  Phase phase_ = Phase::kNone;
  std::string prefix_;   // "192.0.2."
  int probes_ = 0;       // workers started
  int alive_ = 0;        // from " Found N Alive hosts"
  int device_ = 0;       // devices asked so far
  std::string address_;  // the device being asked
  std::string shown_;
  std::string blocks_line_;  // set by show_blocks_done
  int row_ = 1, column_ = 1;
  int fg_ = kLightGrey, bg_ = kBlack;
};

}  // namespace vantrel
