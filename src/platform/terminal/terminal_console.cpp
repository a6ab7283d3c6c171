#include "platform/terminal/terminal_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/processes/child_groups.h"
#include "platform/signals.h"
#include "screen/clock.h"
#include "screen/cp437.h"
#include "screen/escape_text.h"
#include "screen/key_decoder.h"
#include "screen/wrap_words.h"

namespace vantrel {

namespace {

// Output is sent before it grows past this, whatever comes next.
constexpr size_t kMaxBuffered = 1 << 20;

// What a signal handler needs to put the terminal back, prepared before the
// handlers are installed: only write() and tcsetattr() run in them.
struct SignalRestore {
  std::atomic<std::atomic<bool>*> taken{nullptr};
  int in_fd = -1;
  int out_fd = -1;
  termios original{};
  char text[256] = {};
  size_t length = 0;
};
SignalRestore g_signal_restore;
std::atomic<TerminalConsole*> g_exit_console{nullptr};

// SIGWINCH: a flag, and a byte on a pipe that wakes the wait for input.
std::atomic<bool> g_resized{false};
int g_resize_pipe[2] = {-1, -1};

void restore_from_signal() {
  std::atomic<bool>* taken = g_signal_restore.taken.load();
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
  tcsetattr(g_signal_restore.in_fd, TCSANOW, &g_signal_restore.original);
}

extern "C" void on_resize_signal(int) {
  int saved_errno = errno;
  g_resized.store(true);
  char byte = 1;
  if (g_resize_pipe[1] >= 0 && ::write(g_resize_pipe[1], &byte, 1) < 0) {
    // A full pipe already holds a wake-up.
  }
  errno = saved_errno;
}

extern "C" void restore_at_exit() {
  end_child_groups();
  if (TerminalConsole* console = g_exit_console.load()) console->restore();
}

void install_signal_handlers() {
  handle_ending_signals(restore_from_signal, true);
  if (g_resize_pipe[0] < 0 && pipe2(g_resize_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_resize_pipe[0] = g_resize_pipe[1] = -1;
  }
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_resize_signal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);
}

int set_termios(int fd, int when, const termios& t) {
  int r;
  do {
    r = tcsetattr(fd, when, &t);
  } while (r != 0 && errno == EINTR);
  return r;
}

int64_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TerminalConsole::TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO, true) {}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, bool handle_signals)
    : in_fd_(in_fd), out_fd_(out_fd), handle_signals_(handle_signals) {
  set_view(this);
  const char* term = std::getenv("TERM");
  linux_console_ = term != nullptr && std::strncmp(term, "linux", 5) == 0;
  erase_caps_ = erase_caps_of(term != nullptr ? term : "");
}

TerminalConsole::~TerminalConsole() {
  flush();
  restore();
  if (g_signal_restore.taken.load() == &taken_) g_signal_restore.taken.store(nullptr);
  TerminalConsole* self = this;
  g_exit_console.compare_exchange_strong(self, nullptr);
}

Result<void> TerminalConsole::start() {
  if (!isatty(in_fd_) || !isatty(out_fd_)) return Failure{ENOTTY, kNoTerminalMessage};
  if (tcgetattr(in_fd_, &original_) != 0) {
    return Failure{errno, std::string("cannot read the terminal's settings: ") + std::strerror(errno)};
  }
  raw_ = original_;
  // Keys as they come, not echoed; Ctrl-C stays the break key (ISIG), the
  // stop key is off (a stopped tool would leave the terminal raw), and
  // Ctrl-S, Ctrl-Q, Ctrl-V are keys like the others.
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  raw_.c_cc[VSUSP] = _POSIX_VDISABLE;

  if (handle_signals_) {
    std::string text = esc::restore_terminal(linux_console_);
    g_signal_restore.length = std::min(text.size(), sizeof g_signal_restore.text);
    std::memcpy(g_signal_restore.text, text.data(), g_signal_restore.length);
    g_signal_restore.in_fd = in_fd_;
    g_signal_restore.out_fd = out_fd_;
    g_signal_restore.original = original_;
    g_signal_restore.taken.store(&taken_);
    g_exit_console.store(this);
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
      at_exit_registered = true;
      std::atexit(restore_at_exit);
    }
  }
  taken_.store(true);
  if (handle_signals_) install_signal_handlers();
  set_termios(in_fd_, TCSADRAIN, raw_);

  esc::take_terminal(out_);
  enter_modes();
  esc::window_size(out_, kScreenRows, kScreenColumns);
  handle_resize();
  flush();
  return {};
}

void TerminalConsole::restore() {
  if (!taken_.load()) return;
  sigset_t block = ending_signals(), old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  flush();
  if (taken_.exchange(false)) {
    write_all(esc::restore_terminal(linux_console_));
    set_termios(in_fd_, TCSAFLUSH, original_);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TerminalConsole::enter_modes() {
  // We wrap and scroll ourselves: the terminal neither wraps at its right
  // edge nor scrolls rows below 45 of a taller window.
  esc::auto_wrap(out_, false);
}

void TerminalConsole::handle_resize() {
  winsize size{};
  int columns = kScreenColumns, rows = kScreenRows;
  if (ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  term_columns_ = columns;
  showing_ = columns >= kScreenColumns && rows >= kScreenRows;
  if (showing_) {
    repaint();
  } else {
    show_size_notice(columns, rows);
  }
}

void TerminalConsole::put_mode(std::string_view bytes) {
  if (clear_at_ == std::string::npos) {
    out_ += bytes;
    return;
  }
  // Before the pending clear: what follows it is painted again at the flush.
  out_.insert(clear_at_, bytes);
  clear_at_ += bytes.size();
}

void TerminalConsole::repaint() {
  if (clear_at_ != std::string::npos) {
    // The screen was cleared since the last flush: what was drawn after it
    // is in the model, and the model is painted now.
    out_.resize(clear_at_);
    clear_at_ = std::string::npos;
    term_fg_ = term_bg_ = -1;
    use_colors(screen().fg(), screen().bg());
    esc::clear_screen(out_);
  }
  esc::scroll_region(out_, 1, kScreenRows);
  term_fg_ = term_bg_ = -1;
  for (int row = 1; row <= kScreenRows; ++row) {
    esc::move(out_, row, 1);
    // Blanks at the row's end in its last cell's colours: written at once.
    const ScreenCell& last = screen().cell(row, kScreenColumns);
    int end = kScreenColumns;
    if (last.ch == ' ') {
      while (end > 0 && screen().cell(row, end) == last) --end;
    }
    for (int column = 1; column <= end; ++column) {
      const ScreenCell& cell = screen().cell(row, column);
      use_colors(cell.fg, cell.bg);
      out_ += cp437_glyph(cell.ch);
    }
    if (end < kScreenColumns) {
      use_colors(last.fg, last.bg);
      erase_cells(false, kScreenColumns - end);
    }
  }
  term_row_ = term_column_ = 0;
}

void TerminalConsole::show_size_notice(int columns, int rows) {
  std::string text = "vantrel needs a terminal of " + std::to_string(kScreenColumns) + " x " +
                     std::to_string(kScreenRows) + "; this one is " + std::to_string(columns) + " x " +
                     std::to_string(rows) + ". Enlarge the window.";
  if (clear_at_ != std::string::npos) {
    out_.resize(clear_at_);  // the notice takes the screen's place
    clear_at_ = std::string::npos;
  }
  esc::scroll_region_whole(out_);
  use_colors(kLightGrey, kBlack);
  esc::clear_screen(out_);
  // Word by word, each line within the window's width.
  int row = 1;
  for (const std::string& line : wrap_words(text, static_cast<size_t>(columns))) {
    if (row > rows) break;
    esc::move(out_, row++, 1);
    out_ += line.substr(0, static_cast<size_t>(columns));
  }
  term_row_ = term_column_ = 0;
}

void TerminalConsole::title_changed(std::string_view title) {
  std::string mode;
  esc::title(mode, title);
  put_mode(mode);
}

void TerminalConsole::cursor_size_changed(int) {
  std::string mode;
  esc::block_cursor(mode, linux_console_);
  put_mode(mode);
}

void TerminalConsole::mouse_input_changed(bool on) {
  std::string mode;
  esc::mouse_reporting(mode, on);
  put_mode(mode);
}

void TerminalConsole::use_colors(int foreground, int background) {
  if (term_fg_ == foreground && term_bg_ == background) return;
  esc::colors(out_, foreground, background);
  term_fg_ = foreground;
  term_bg_ = background;
}

void TerminalConsole::sync_cursor() {
  if (!showing_) return;
  if (term_row_ == screen().row() && term_column_ == screen().column()) return;
  esc::move(out_, screen().row(), screen().column());
  term_row_ = screen().row();
  term_column_ = screen().column();
}

void TerminalConsole::erase_cells(bool whole_row, int count) {
  if (whole_row) {
    esc::erase_line(out_);
  } else {
    esc::erase_to_line_end(out_);
  }
  // A terminal whose erase is not known to use the current background
  // (GNU screen by default, a light theme) gets the blanks written: they
  // carry our colours whatever its own.
  if (!erase_caps_.background_erase) {
    esc::write_blanks(out_, count, erase_caps_.repeat);
    term_column_ = 0;
  }
}

void TerminalConsole::cleared() {
  if (!showing_) return;
  if (!erase_caps_.background_erase) {
    // Every cell must be written, blank or not: the screen is painted from
    // the model at the flush, in one pass, instead of blanks now and the
    // new screen's text over them.
    if (clear_at_ == std::string::npos) clear_at_ = out_.size();
    term_row_ = 0;
    return;
  }
  use_colors(screen().fg(), screen().bg());
  esc::clear_screen(out_);
  term_row_ = 0;
}

void TerminalConsole::scroll_view() {
  use_colors(screen().fg(), screen().bg());
  esc::move(out_, kScreenRows, 1);
  esc::index(out_);
  erase_cells(true, kScreenColumns);
  term_row_ = kScreenRows;
  term_column_ = 0;
}

void TerminalConsole::put(const ScreenModel::Put& at, unsigned char byte) {
  if (!showing_) return;
  if (at.scrolled) scroll_view();
  use_colors(screen().fg(), screen().bg());
  if (term_row_ != at.row || term_column_ != at.column) {
    esc::move(out_, at.row, at.column);
    term_row_ = at.row;
  }
  out_ += cp437_glyph(byte);
  // At the terminal's last column the cursor stays put (no line wrap).
  term_column_ = at.column < term_columns_ ? at.column + 1 : 0;
}

void TerminalConsole::printed(std::string_view) {
  if (out_.size() > kMaxBuffered) flushed();
}

void TerminalConsole::line_ended(bool scrolled) {
  if (scrolled && showing_) scroll_view();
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
      pollfd p{out_fd_, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return;  // the terminal has gone: nothing more to show
    }
  }
}

void TerminalConsole::flushed() {
  // Before start() and after restore() the terminal is not ours: nothing is
  // sent (standard output may be a file or a pipe).
  if (!taken_.load()) {
    out_.clear();
    clear_at_ = std::string::npos;
    return;
  }
  if (g_resized.exchange(false)) handle_resize();
  if (clear_at_ != std::string::npos && showing_) repaint();
  sync_cursor();
  if (out_.empty()) return;
  write_all(out_);
  out_.clear();
}

bool TerminalConsole::read_input(int timeout_ms) {
  for (;;) {
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_resize_pipe[0], POLLIN, 0}};
    nfds_t count = handle_signals_ && g_resize_pipe[0] >= 0 ? 2 : 1;
    int r = poll(fds, count, timeout_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      input_lost();
    }
    if (r == 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN)) {
      char drain[64];
      while (::read(g_resize_pipe[0], drain, sizeof drain) > 0) {
      }
      flush();  // paints the new size
      if (fds[0].revents == 0) continue;
    }
    const pollfd& p = fds[0];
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
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  _exit(128 + SIGHUP);
}

std::string TerminalConsole::take_event(DecodedInput& d) {
  in_.erase(0, d.length);
  std::string event;
  if (d.kind == DecodedInput::kKey) {
    event = std::move(d.key);
  } else if (d.kind == DecodedInput::kMouse) {
    event = mouse_events_.interpret(d.mouse, now_ms());
    if (!event.empty()) {
      mouse_row_ = d.mouse.row;
      mouse_column_ = d.mouse.column;
    }
  }
  return event;
}

std::string TerminalConsole::wait_event() {
  for (;;) {
    if (!in_.empty()) {
      DecodedInput d = decode_input(in_, timed_out_);
      if (d.kind == DecodedInput::kPartial) {
        flush();
        if (!read_input(in_.size() > 1 ? kSequenceTimeMs : kEscapeTimeMs)) timed_out_ = true;
        continue;
      }
      std::string event = take_event(d);
      if (!event.empty()) return event;
      continue;
    }
    flush();
    read_input(-1);
  }
}

void TerminalConsole::discard_input() {
  flush();
  // What the terminal has sent so far, without waiting: bounded, so a
  // stream of mouse moves cannot hold the tool here.
  for (int reads = 0; reads < 64 && read_input(0); ++reads) {
  }
  // Every whole event is dropped (the mouse's place and double-click state
  // still follow them); the beginning of a sequence stays, so its rest is
  // not read as keys.
  while (!in_.empty()) {
    DecodedInput d = decode_input(in_, false);
    if (d.kind == DecodedInput::kPartial) break;
    take_event(d);
  }
}

void TerminalConsole::pause(Clock& clock, int ms) {
  flush();
  const double end = clock.now_seconds() + ms / 1000.0;
  for (;;) {
    double left_ms = (end - clock.now_seconds()) * 1000.0;
    if (left_ms <= 0) return;
    // The terminal with no events asked: only its hang-up is reported.
    pollfd fds[2] = {{in_fd_, 0, 0}, {handle_signals_ ? g_resize_pipe[0] : -1, POLLIN, 0}};
    int r = poll(fds, 2, static_cast<int>(left_ms) + 1);
    if (r < 0 && errno != EINTR) return;
    if (r <= 0) continue;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) input_lost();
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_resize_pipe[0], drain, sizeof drain) > 0) {
      }
      flush();  // paints the new size
    }
  }
}

}  // namespace vantrel
