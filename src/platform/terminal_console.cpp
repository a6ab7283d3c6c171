/*
 * Draws a 115x45 screen on a tty and turns what the terminal sends back into events. Drawing calls
 * change the model's cursor and colours; put_glyph brings the terminal into line with them just
 * before a character, the bytes gather in out_, and flush sends them. Input goes through
 * read_input into in_, where wait_event decodes it. start comes first and sets taken_, which
 * restore and the signal handlers share: whoever clears it puts the terminal back, so that happens
 * once. suspend_for_child and resume_after_child bracket another program's use of the terminal.
 */
#include "platform/terminal_console.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/child_groups.h"
#include "platform/cp437.h"
#include "platform/escape_text.h"
#include "platform/key_decoder.h"
#include "platform/temp_files.h"

namespace vantrel {

namespace {

// How long the terminal has to say where its cursor is.
constexpr int kCursorReportMs = 200;
// Output is sent before it grows past this, whatever comes next.
constexpr size_t kMaxBuffered = 1 << 20;

// Signals that end the program by their default action, after the terminal
// is put back. SIGINT, the break key, ends it with status 130.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                               SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

// What a signal handler needs to put the terminal back, prepared before the
// handlers are installed: only write() and tcsetattr() run in them.
struct SignalRestore {
  // Points at the taken_ flag of the console that last started with signal handling; null when
  // there is none, and the handlers then leave the terminal alone.
  std::atomic<std::atomic<bool>*> taken{nullptr};
  int in_fd = -1;
  int out_fd = -1;
  termios original{};
  char text[256] = {};
  size_t length = 0;
};
SignalRestore g_signal_restore;
std::atomic<TerminalConsole*> g_exit_console{nullptr};

void restore_from_signal() {
  std::atomic<bool>* taken = g_signal_restore.taken.load();
  // The exchange lets one caller through. A second signal arriving during the first handler, or
  // after restore has finished, finds false and returns.
  if (taken == nullptr || !taken->exchange(false)) return;
  const char* p = g_signal_restore.text;
  size_t left = g_signal_restore.length;
  while (left > 0) {
    ssize_t n = ::write(g_signal_restore.out_fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  // Reached even when the write failed, so the line settings come back in any case. TCSANOW does
  // not wait for output to drain, which could block on a stalled terminal.
  tcsetattr(g_signal_restore.in_fd, TCSANOW, &g_signal_restore.original);
}

extern "C" void on_break_signal(int) {
  end_child_groups();
  remove_temp_files_now();
  restore_from_signal();
  _exit(130);
}

extern "C" void on_end_signal(int signal_number) {
  end_child_groups();
  remove_temp_files_now();
  // The signal raised next stays blocked until this handler returns, so the terminal is already
  // restored when the default action ends the process.
  restore_from_signal();
  // SA_RESETHAND has put the default action back; it runs on return.
  raise(signal_number);
}

// std::exit does not destroy objects on the stack, so the console's destructor cannot be relied on
// there; this hook restores through the global pointer instead.
extern "C" void restore_at_exit() {
  end_child_groups();
  if (TerminalConsole* console = g_exit_console.load()) console->restore();
}

void install_signal_handlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_break_signal;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_end_signal;
  action.sa_flags = SA_RESETHAND;
  for (int s : kEndSignals) sigaction(s, &action, nullptr);
}

// The signals restore holds back while it works. The four fault signals are left out: a fault
// raised while its signal is blocked would kill the process without running the handler.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (int s : kEndSignals) {
    if (s != SIGSEGV && s != SIGBUS && s != SIGFPE && s != SIGILL) sigaddset(&set, s);
  }
  return set;
}

int set_termios(int fd, int when, const termios& t) {
  int r;
  do {
    r = tcsetattr(fd, when, &t);
  } while (r != 0 && errno == EINTR);
  return r;
}

// Monotonic, so setting the system clock neither stretches nor cuts a deadline; 1 s and 500000000
// ns give 1500.
int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TerminalConsole::TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO, true) {}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, bool handle_signals)
    : in_fd_(in_fd), out_fd_(out_fd), handle_signals_(handle_signals) {
  const char* term = std::getenv("TERM");
  // Compares a prefix of five characters, so variants such as "linux-16color" count too.
  linux_console_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
}

TerminalConsole::~TerminalConsole() {
  flush();
  restore();
  // The handlers must not keep a pointer into a destroyed object. Both globals are cleared only if
  // they still name this console, as another may have started since.
  if (g_signal_restore.taken.load() == &taken_) g_signal_restore.taken.store(nullptr);
  TerminalConsole* self = this;
  g_exit_console.compare_exchange_strong(self, nullptr);
}

bool TerminalConsole::start(std::string* error) {
  if (!isatty(in_fd_) || !isatty(out_fd_)) {
    *error = "standard input and output must be a terminal";
    return false;
  }
  if (tcgetattr(in_fd_, &original_) != 0) {
    *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  raw_ = original_;
  // Keys as they come, not echoed; Ctrl-C stays the break key (ISIG), the
  // stop key is off (a stopped tool would leave the terminal raw), and
  // Ctrl-S, Ctrl-Q, Ctrl-V are keys like the others.
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  // With ICRNL off, Enter arrives as carriage return and stays distinct from Ctrl-J; with ISTRIP
  // off, bytes keep their eighth bit.
  raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;

  if (handle_signals_) {
    std::string text = esc::restore_terminal(linux_console_);
    // Cut to the buffer's size so that the copy cannot run past it.
    g_signal_restore.length = std::min(text.size(), sizeof g_signal_restore.text);
    std::memcpy(g_signal_restore.text, text.data(), g_signal_restore.length);
    g_signal_restore.in_fd = in_fd_;
    g_signal_restore.out_fd = out_fd_;
    g_signal_restore.original = original_;
    g_signal_restore.taken.store(&taken_);
    g_exit_console.store(this);
    static bool at_exit_registered = false;
    // Registered once per process however many consoles start; the hook looks up the current one
    // when it runs.
    if (!at_exit_registered) {
      at_exit_registered = true;
      std::atexit(restore_at_exit);
    }
  }
  // Set before the handlers go in and before the settings change, so a signal from here on finds
  // the terminal marked as taken and puts it back.
  taken_.store(true);
  if (handle_signals_) install_signal_handlers();
  // Must precede query_cursor: in line mode the terminal's report, which has no line end, would be
  // held back and echoed.
  set_termios(in_fd_, TCSADRAIN, raw_);

  esc::take_terminal(out_);
  enter_modes();
  query_cursor();
  return true;
}

void TerminalConsole::restore() {
  if (!taken_.load()) return;
  sigset_t block = handled_signals(), old;
  // With these signals blocked, no handler on this thread can cut in between clearing taken_ and
  // writing the restore bytes, which would end the program with the terminal half restored.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  flush();
  if (taken_.exchange(false)) {
    write_all(esc::restore_terminal(linux_console_));
    // TCSAFLUSH also drops unread input, so leftover keys or mouse reports do not reach the shell.
    set_termios(in_fd_, TCSAFLUSH, original_);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The last row we scroll at: 60 rows give 45, 24 give 24, and an unknown size gives 45. Also
// refreshes term_columns_, which put_glyph relies on.
int TerminalConsole::terminal_rows() {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kScreenRows;
  if (size.ws_col > 0) term_columns_ = size.ws_col;
  return std::min<int>(size.ws_row, kScreenRows);
}

void TerminalConsole::enter_modes() {
  // We wrap and scroll ourselves: the terminal neither wraps at its right
  // edge nor scrolls rows below 45 of a taller window.
  esc::auto_wrap(out_, false);
  region_bottom_ = terminal_rows();
  esc::scroll_region(out_, 1, region_bottom_);
}

void TerminalConsole::set_screen_size(int columns, int rows) {
  esc::window_size(out_, rows, columns);
}

void TerminalConsole::set_title(std::string_view title) { esc::title(out_, title); }

void TerminalConsole::set_cursor_size(int percent) {
  cursor_size_ = std::clamp(percent, 10, 99);
  esc::block_cursor(out_, linux_console_);
}

void TerminalConsole::set_mouse_input(bool on) {
  mouse_on_ = on;
  esc::mouse_reporting(out_, on);
}

// Run just before output that uses colours, so several set_color calls between two characters cost
// one sequence at most.
void TerminalConsole::sync_colors() {
  if (term_fg_ == fg_ && term_bg_ == bg_) return;
  esc::colors(out_, fg_, bg_);
  term_fg_ = fg_;
  term_bg_ = bg_;
}

void TerminalConsole::sync_cursor() {
  if (term_row_ == row_ && term_column_ == column_) return;
  esc::move(out_, row_, column_);
  term_row_ = row_;
  term_column_ = column_;
}

void TerminalConsole::clear_screen() {
  // Colours go first because the erase may fill with the current background.
  sync_colors();
  esc::clear_screen(out_);
  row_ = 1;
  column_ = 1;
  pending_wrap_ = false;
  // Marks the terminal's cursor as unknown, so sync_cursor sends the move to 1,1 whatever was
  // recorded before.
  term_row_ = 0;
  sync_cursor();
}

void TerminalConsole::move_cursor(int row, int column) {
  // Row and column are judged separately: move_cursor(0, 10) keeps the row and changes the column.
  if (row >= 1 && row <= kScreenRows) row_ = row;
  if (column >= 1 && column <= kScreenColumns) column_ = column;
  pending_wrap_ = false;
}

void TerminalConsole::set_color(int foreground, int background) {
  if (foreground >= 0 && foreground <= 15) fg_ = foreground;
  if (background >= 0 && background <= 15) bg_ = background;
}

void TerminalConsole::scroll_up() {
  // The height is read again at each scroll, so a window resized since then gets a matching scroll
  // region.
  int bottom = terminal_rows();
  if (bottom != region_bottom_) {
    region_bottom_ = bottom;
    esc::scroll_region(out_, 1, bottom);
  }
  sync_colors();
  esc::move(out_, bottom, 1);
  esc::index(out_);
  esc::erase_line(out_);
  term_row_ = bottom;
  term_column_ = 1;
}

void TerminalConsole::put_glyph(unsigned char byte) {
  // Filling column 115 of row 45 does not scroll at once; the scroll waits for the next character.
  // A screen filled to its last cell therefore keeps its top row.
  if (pending_wrap_) {
    scroll_up();
    row_ = kScreenRows;
    column_ = 1;
    pending_wrap_ = false;
  }
  sync_colors();
  sync_cursor();
  out_ += cp437_glyph(byte);
  // At the terminal's last column the cursor stays put (no line wrap).
  term_column_ = column_ < term_columns_ ? column_ + 1 : 0;
  if (column_ < kScreenColumns) {
    ++column_;
  } else if (row_ < kScreenRows) {
    ++row_;
    column_ = 1;
  } else {
    pending_wrap_ = true;
  }
}

void TerminalConsole::print_text(std::string_view text) {
  for (char c : text) put_glyph(static_cast<unsigned char>(c));
  // Checked once per text, so a single long text can pass the limit before it is sent.
  if (out_.size() > kMaxBuffered) flush();
}

void TerminalConsole::new_line() {
  // Dropping the pending wrap makes a full row 45 followed by a line end scroll once, not twice.
  pending_wrap_ = false;
  column_ = 1;
  if (row_ < kScreenRows) {
    ++row_;
  } else {
    scroll_up();
  }
}

void TerminalConsole::write_stdout(std::string_view text, bool line_end) {
  print_text(text);
  if (line_end) new_line();
}

void TerminalConsole::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(out_fd_, bytes.data(), bytes.size());
    ++writes_;
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // A non-blocking terminal has no room: wait up to a second for some, then try the same bytes
      // again.
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return;  // the terminal has gone: nothing more to show
    }
  }
}

void TerminalConsole::flush() {
  if (out_.empty()) return;
  write_all(out_);
  out_.clear();
}

bool TerminalConsole::read_input(int timeout_ms) {
  for (;;) {
    pollfd p{in_fd_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      input_lost();
    }
    if (r == 0) return false;
    // Tested before the hang-up case, so bytes that arrived ahead of a hang-up are still read.
    if (p.revents & POLLIN) {
      char buffer[4096];
      ssize_t n = ::read(in_fd_, buffer, sizeof buffer);
      if (n > 0) {
        in_.append(buffer, static_cast<size_t>(n));
        timed_out_ = false;
        return true;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      input_lost();
    }
    input_lost();  // hung up, or no terminal any more
  }
}

void TerminalConsole::input_lost() {
  // The terminal is gone (a dropped session): end as a hang-up does.
  end_child_groups();
  restore();
  // Without the default action our own handler would run again. The _exit below is reached only if
  // SIGHUP is blocked, and gives 129.
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

std::string TerminalConsole::wait_event() {
  for (;;) {
    if (!in_.empty()) {
      DecodedInput d = decode_input(in_, timed_out_);
      if (d.kind == DecodedInput::kPartial) {
        sync_cursor();
        flush();
        // A lone byte and a longer unfinished sequence get different waits. If nothing follows,
        // timed_out_ tells the decoder to settle for what is there; read_input resets it when
        // bytes arrive.
        if (!read_input(in_.size() > 1 ? kSequenceTimeMs : kEscapeTimeMs)) timed_out_ = true;
        continue;
      }
      in_.erase(0, d.length);
      std::string event;
      if (d.kind == DecodedInput::kKey) {
        event = std::move(d.key);
      } else if (d.kind == DecodedInput::kMouse) {
        event = mouse_events_.interpret(d.mouse, now_ms());
        if (!event.empty()) {
          // Updated only with a reported event, so mouse_row and mouse_column belong to the last
          // mouse event returned.
          mouse_row_ = d.mouse.row;
          mouse_column_ = d.mouse.column;
        }
      }
      if (!event.empty()) return event;
      continue;
    }
    sync_cursor();
    flush();
    read_input(-1);
  }
}

void TerminalConsole::query_cursor() {
  esc::cursor_report_request(out_);
  flush();
  // One deadline covers all the reads, so typed keys cannot prolong the wait. They stay in in_ for
  // wait_event; only the report is cut out.
  int64_t deadline = now_ms() + kCursorReportMs;
  for (;;) {
    size_t position = 0, length = 0;
    int row = 0, column = 0;
    if (find_cursor_report(in_, &position, &length, &row, &column)) {
      in_.erase(position, length);
      row_ = std::clamp(row, 1, kScreenRows);
      column_ = std::clamp(column, 1, kScreenColumns);
      pending_wrap_ = false;
      // Kept unclamped: for a cursor at row 50, row_ is 45 and term_row_ 50, and the mismatch
      // makes the next output move it.
      term_row_ = row;
      term_column_ = column;
      return;
    }
    int64_t left = deadline - now_ms();
    if (left <= 0) break;
    read_input(static_cast<int>(left));
  }
  term_row_ = 0;  // no answer: the next output places the cursor itself
}

void TerminalConsole::suspend_for_child() {
  // The child writes where our cursor is, in our colours.
  sync_colors();
  sync_cursor();
  esc::mouse_reporting(out_, false);
  esc::auto_wrap(out_, true);
  flush();
  // Follows the flush, so our last bytes are out before the child gets the original line settings.
  if (taken_.load()) set_termios(in_fd_, TCSADRAIN, original_);
}

void TerminalConsole::resume_after_child() {
  if (taken_.load()) set_termios(in_fd_, TCSADRAIN, raw_);
  enter_modes();
  esc::block_cursor(out_, linux_console_);
  if (mouse_on_) esc::mouse_reporting(out_, true);
  term_fg_ = term_bg_ = -1;  // the child may have set colours of its own
  query_cursor();
}

}  // namespace vantrel
