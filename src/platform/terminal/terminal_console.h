// The real terminal: ECMA-48 / xterm control sequences on the tty, no
// curses. The screen (screen.h) is the truth and the terminal a view of it:
// every write goes to the screen and, while the terminal holds 115x45
// cells, the same change is sent to the terminal (wraps by explicit moves,
// rows 1..45 scroll); its input, beside it, decodes keys and mouse reports
// as they are polled. The console works in the terminal's alternate screen. When the
// terminal is smaller than 115x45 it shows one notice saying so and the
// work goes on in the model; when the size changes (SIGWINCH) the whole
// screen is painted again from the model.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/result.h"
#include "platform/terminal/terminfo.h"
#include "screen/console.h"
#include "screen/key_decoder.h"
#include "screen/mouse_report.h"
#include "screen/screen.h"

namespace vantrel {

// Why start() refuses standard input or output that is no terminal, and
// what to do instead.
inline constexpr char kNoTerminalMessage[] =
    "vantrel needs a terminal (standard input or output is none): over ssh, "
    "run it with `ssh -t HOST vantrel ...`; for scripts and cron, use "
    "`vantrel --report ADDRESS`";

class TerminalConsole final : public Screen, public ConsoleInput, private ScreenView {
 public:
  // Standard input and output, with the program's signal handling.
  TerminalConsole();
  // in_fd and out_fd: the terminal (tests pass the two ends of a pty).
  // With handle_signals the break key (SIGINT) ends the program with status
  // 130 and SIGTERM, SIGHUP, SIGQUIT and the crash signals end it by their
  // default action, each after putting the terminal back; a change of the
  // window's size (SIGWINCH) repaints the screen at the next wait or flush.
  TerminalConsole(int in_fd, int out_fd, bool handle_signals);
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // Takes the terminal: raw input (signal keys kept), no job-control stop
  // key, the alternate screen, our modes, the window asked for 115x45
  // cells, the screen blank in light grey on black with the cursor at 1,1
  // (or the size notice). A failure, with the
  // reason, when input or output is no terminal.
  Result<void> start();
  // Puts the terminal back exactly as it was found, the operator's own
  // screen included; safe to call twice, and on a terminal that has gone
  // away.
  void restore();
  // Reads the terminal's size again: the whole screen painted from the
  // model when it holds 115x45 cells, else the notice. Sent at the next
  // flush. SIGWINCH leads here; tests call it directly.
  void handle_resize();

  std::string wait_event() override;
  // Waits in poll for the resize signal's wake-up and the terminal's
  // hang-up only, so typed keys stay queued.
  void pause(Clock& clock, int ms) override;
  void discard_input() override;
  int mouse_row() const override { return mouse_row_; }
  int mouse_column() const override { return mouse_column_; }

  // write() calls made so far: one per flush of buffered output.
  int64_t writes() const { return writes_; }
  // False while the terminal is too small and shows the size notice.
  bool showing_screen() const { return showing_; }

 private:
  // The view.
  void cleared() override;
  void put(const ScreenModel::Put& at, unsigned char byte) override;
  void printed(std::string_view text) override;
  void line_ended(bool scrolled) override;
  void title_changed(std::string_view title) override;
  void cursor_size_changed(int percent) override;
  void mouse_input_changed(bool on) override;
  void flushed() override;

  void use_colors(int foreground, int background);
  void sync_cursor();
  // The model has moved up a row: the terminal's rows 1..45 follow.
  void scroll_view();
  // The whole screen painted from the model (after a pending clear, the
  // drawing since that clear replaced by it).
  void repaint();
  // Bytes of a terminal mode (title, cursor, mouse), kept before a
  // pending clear.
  void put_mode(std::string_view bytes);
  // The cursor's row erased from the cursor (whole_row: from column 1) in
  // the current colours; count cells of ours are in that stretch.
  void erase_cells(bool whole_row, int count);
  void show_size_notice(int columns, int rows);
  void enter_modes();
  void write_all(std::string_view bytes);
  // Reads what the terminal sent into in_; false when nothing came within
  // timeout_ms (-1: wait as long as it takes). A window-size change seen
  // meanwhile is painted at once.
  bool read_input(int timeout_ms);
  [[noreturn]] void input_lost();
  // The event of the decoded input d, taken off in_ ("" for none).
  std::string take_event(DecodedInput& d);

  int in_fd_, out_fd_;
  bool handle_signals_;
  bool linux_console_ = false;  // TERM=linux: its own cursor shape sequence
  // TERM's erase and repeat: blanks meant to be black are written as blanks
  // where the erase is not known to fill with the current background.
  EraseCaps erase_caps_;
  std::atomic<bool> taken_{false};
  termios original_{}, raw_{};

  std::string out_;  // buffered output
  // Where in out_ a clear of the screen began that the flush paints from
  // the model (terminals whose erase is not trusted); npos when none.
  size_t clear_at_ = std::string::npos;
  std::string in_;          // bytes read, not yet decoded
  bool timed_out_ = false;  // in_ waited its time-out with nothing new

  bool showing_ = true;  // the terminal holds 115x45 cells and shows the screen
  // Where the terminal's own cursor is and which colours it has set;
  // 0 / -1 when not known.
  int term_row_ = 0, term_column_ = 0;
  int term_fg_ = -1, term_bg_ = -1;
  int term_columns_ = kScreenColumns;

  int mouse_row_ = 0, mouse_column_ = 0;
  MouseEvents mouse_events_;
  int64_t writes_ = 0;
};

}  // namespace vantrel
