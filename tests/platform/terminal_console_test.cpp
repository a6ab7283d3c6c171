#include "platform/terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/clock/real_clock.h"
#include "platform/terminal/terminfo.h"
#include "screen/escape_text.h"

namespace vantrel {
namespace {

bool same_termios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The console on the terminal end of a pty 130 columns by 50 rows, larger
// than the 115x45 screen; the test reads and writes the other end.
// The real clock, remembering when it was made.
struct StartedClock : RealClock {
  double started = now_seconds();
};

class TerminalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    terminal_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal_, 0);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 130;
    ioctl(master_, TIOCSWINSZ, &size);
    // Keys typed before the console starts must not wait for a line end.
    termios t{};
    tcgetattr(terminal_, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(terminal_, TCSANOW, &t);
    tcgetattr(terminal_, &before_);
    setenv("TERM", "xterm", 1);  // the xterm cursor shape, even under a Linux console
    console_ = std::make_unique<TerminalConsole>(terminal_, terminal_, false);
    Result<void> started = console_->start();
    ASSERT_TRUE(started.ok()) << started.failure().sentence;
    started_ = output();
  }

  void TearDown() override {
    console_.reset();
    if (terminal_ >= 0) close(terminal_);
    if (master_ >= 0) close(master_);
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the console has sent so far.
  std::string output() {
    std::string text;
    char buffer[8192];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 20) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  // What a flush sends.
  std::string flushed() {
    console_->flush();
    return output();
  }

  int master_ = -1, terminal_ = -1;
  termios before_{};
  std::unique_ptr<TerminalConsole> console_;
  std::string started_;
};

TEST_F(TerminalConsoleTest, TakesTheTerminalAndPutsItBack) {
  termios during{};
  tcgetattr(terminal_, &during);
  EXPECT_FALSE(during.c_lflag & ICANON);
  EXPECT_FALSE(during.c_lflag & ECHO);
  EXPECT_TRUE(during.c_lflag & ISIG) << "Ctrl-C must stay the break key";
  // The alternate screen, blank in light grey on black, the cursor at 1,1;
  // the terminal is not asked anything.
  EXPECT_EQ(console_->cursor_row(), 1);
  EXPECT_EQ(console_->cursor_column(), 1);
  EXPECT_EQ(started_.find("\x1b[6n"), std::string::npos);
  EXPECT_NE(started_.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(started_.find("\x1b[?7l"), std::string::npos) << "no line wrap of its own";
  EXPECT_NE(started_.find("\x1b[1;45r"), std::string::npos) << "rows 1..45 scroll";
  size_t blank = started_.find("\x1b[37;40m");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_NE(started_.find("\x1b[K", blank), std::string::npos);
  EXPECT_EQ(started_.substr(started_.size() - 6), "\x1b[1;1H");

  EXPECT_NE(started_.find("\x1b[8;45;115t"), std::string::npos) << "the window asked for 115x45";
  console_->set_title("Vantrel\x1b]0;x\x07");
  console_->set_cursor_size(100);
  console_->set_mouse_input(true);
  std::string modes = flushed();
  EXPECT_NE(modes.find("\x1b]0;Vantrel?]0;x?\x07"), std::string::npos);
  EXPECT_NE(modes.find("\x1b[2 q\x1b[?25h"), std::string::npos);
  EXPECT_NE(modes.find("\x1b[?1003h"), std::string::npos);
  EXPECT_NE(modes.find("\x1b[?1006h"), std::string::npos);
  EXPECT_EQ(console_->cursor_size(), 99);

  console_->print_text("bye");
  console_->restore();
  std::string restored = output();
  EXPECT_EQ(restored.find("bye"), restored.find_first_of("b")) << "buffered text goes first";
  for (const char* mode : {"\x1b[0m", "\x1b[r", "\x1b[?7h", "\x1b[?1000l", "\x1b[?1003l", "\x1b[?1006l", "\x1b[0 q",
                           "\x1b[?25h", "\x1b[?1049l"}) {
    EXPECT_NE(restored.find(mode), std::string::npos) << "restore lacks " << mode;
  }
  termios after{};
  tcgetattr(terminal_, &after);
  EXPECT_TRUE(same_termios(before_, after));

  int64_t writes = console_->writes();
  console_->restore();
  EXPECT_EQ(console_->writes(), writes) << "a second restore does nothing";
}

TEST_F(TerminalConsoleTest, ColoursInPcOrderAsAnsi) {
  // PC colour -> the foreground and background codes of the terminal.
  const int kExpected[16][2] = {
      {30, 40},  {34, 44},  {32, 42},  {36, 46},  {31, 41},  {35, 45},  {33, 43},  {37, 47},
      {90, 100}, {94, 104}, {92, 102}, {96, 106}, {91, 101}, {95, 105}, {93, 103}, {97, 107},
  };
  for (int c = 0; c < 16; ++c) {
    console_->set_color(c, 15 - c);
    console_->print_text("x");
    std::string expected =
        "\x1b[" + std::to_string(kExpected[c][0]) + ";" + std::to_string(kExpected[15 - c][1]) + "mx";
    EXPECT_NE(flushed().find(expected), std::string::npos) << "colour " << c;
  }
  console_->set_color(kKeep, 99);  // outside 0..15: unchanged
  EXPECT_EQ(console_->foreground(), 15);
  EXPECT_EQ(console_->background(), 0);
}

TEST_F(TerminalConsoleTest, EveryByteIsOneGlyph) {
  console_->move_cursor(1, 1);
  console_->print_text("-");
  flushed();
  std::string all;
  for (int b = 0; b < 32; ++b) all += static_cast<char>(b);
  all += '\x7f';
  for (int b = 128; b < 256; ++b) all += static_cast<char>(b);
  console_->print_text(all.substr(0, 100));  // stays on row 1
  console_->move_cursor(2, 1);
  console_->print_text(all.substr(100));
  std::string text = flushed();
  EXPECT_EQ(text,
            " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼⌂"
            "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬"
            "\x1b[2;1H"
            "├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0");
  // Control characters are cells, not moves.
  console_->move_cursor(5, 1);
  console_->print_text("\r\n\t\b");
  EXPECT_EQ(console_->cursor_column(), 5);
  EXPECT_EQ(console_->cursor_row(), 5);
}

TEST_F(TerminalConsoleTest, WrapsAtColumn115InAWiderTerminal) {
  console_->print_text("-");
  flushed();
  console_->move_cursor(3, 110);
  console_->print_text("abcdefghij");
  EXPECT_EQ(flushed(), "\x1b[3;110Habcdef\x1b[4;1Hghij");
  EXPECT_EQ(console_->cursor_row(), 4);
  EXPECT_EQ(console_->cursor_column(), 5);
}

TEST_F(TerminalConsoleTest, LastCellOfRow45ScrollsOnlyWhenMoreTextFollows) {
  console_->print_text("-");
  flushed();
  console_->move_cursor(45, 1);
  console_->print_text(std::string(115, 'y'));
  std::string filled = flushed();
  EXPECT_EQ(filled.find("\x1b"
                        "D"),
            std::string::npos)
      << "no scroll yet";
  EXPECT_EQ(console_->cursor_row(), 45);
  EXPECT_EQ(console_->cursor_column(), 115);

  console_->print_text("z");
  // Rows 1..45 move up (the region is set), row 45 is blanked (xterm's
  // erase fills in the current colours), z at 45,1.
  EXPECT_EQ(flushed(),
            "\x1b[45;1H\x1b"
            "D\x1b[2K\x1b[45;1Hz");
  EXPECT_EQ(console_->cursor_column(), 2);

  // A move after the last cell is filled: no scroll at all.
  console_->move_cursor(45, 115);
  console_->print_text("y");
  console_->move_cursor(1, 1);
  console_->print_text("a");
  EXPECT_EQ(flushed().find("\x1b"
                           "D"),
            std::string::npos);

  // new_line on row 45 scrolls at once.
  console_->move_cursor(45, 3);
  console_->new_line();
  EXPECT_EQ(flushed(),
            "\x1b[45;1H\x1b"
            "D\x1b[2K\x1b[45;1H");
}

TEST_F(TerminalConsoleTest, BlanksAreWrittenWhereTheEraseMayLeaveTheTerminalsOwnBackground) {
  // What a cleared screen and a scrolled-in row send, by TERM: the erase
  // alone where terminfo promises it fills in the current colours (bce);
  // blanks written after it elsewhere, repeated (REP) where terminfo has
  // the ECMA-48 repeat, else every one of them.
  const std::string spaces(kScreenColumns, ' ');
  struct Case {
    const char* term;
    std::string row;  // a cleared row after its move
  } cases[] = {
      {"xterm-256color", ""},       {"putty", ""},
      {"rxvt-unicode", ""},         {"screen", spaces},            // GNU screen's default: no bce, no REP
      {"tmux-256color", spaces},    {"no-such-terminal", spaces},  // unsure: plain blanks
      {"../../etc/passwd", spaces},
  };
  for (const Case& c : cases) {
    if (c.term[0] != 'n' && c.term[0] != '.' && erase_caps_of(c.term).background_erase == false && c.row.empty()) {
      ADD_FAILURE() << c.term << ": no terminfo entry with bce";
      continue;
    }
    setenv("TERM", c.term, 1);
    TerminalConsole console(terminal_, terminal_, false);
    Result<void> started = console.start();
    ASSERT_TRUE(started.ok()) << started.failure().sentence;
    output();
    console.set_color(kLightGrey, kBlack);
    console.clear_screen();
    console.flush();
    std::string cleared = output();
    EXPECT_NE(cleared.find("\x1b[2J"), std::string::npos) << c.term;
    // Every row: erased, and where that is not trusted, its 115 blanks.
    int rows = 0;
    for (size_t at = 0; (at = cleared.find("\x1b[K" + c.row, at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, c.row.empty() ? 0 : kScreenRows) << c.term;
    if (c.row.empty()) {
      EXPECT_EQ(cleared.find(spaces), std::string::npos) << c.term << ": no blanks needed";
    }
    console.move_cursor(45, 1);
    console.new_line();
    console.flush();
    EXPECT_NE(output().find("\x1b"
                            "D\x1b[2K" +
                            c.row),
              std::string::npos)
        << c.term;
    console.restore();
    output();
  }
  setenv("TERM", "xterm", 1);
  // xterm has the repeat: a long run of blanks is one blank and REP.
  std::string out;
  esc::write_blanks(out, 115, true);
  EXPECT_EQ(out, " \x1b[114b");
  out.clear();
  esc::write_blanks(out, 3, true);
  EXPECT_EQ(out, "   ");
}

TEST(Terminfo, EntriesReadAsInfocmpShowsThem) {
  // Each installed entry read by the console's own reader, against what
  // ncurses' infocmp says of bce and rep.
  for (const char* term : {"xterm", "xterm-256color", "screen", "screen-256color-bce", "tmux-256color", "rxvt-unicode",
                           "rxvt-unicode-256color", "putty", "linux", "vt100"}) {
    std::string command = std::string("infocmp -1 ") + term + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    if (text.empty()) continue;  // not installed here
    EraseCaps caps = erase_caps_of(term);
    EXPECT_EQ(caps.background_erase, text.find("\tbce,") != std::string::npos) << term;
    EXPECT_EQ(caps.repeat, text.find("\trep=%p1%c\\E[%p2%{1}%-%db,") != std::string::npos) << term;
  }
  // Bytes that are no entry give nothing.
  EXPECT_FALSE(parse_terminfo("").background_erase);
  EXPECT_FALSE(parse_terminfo(std::string(40, '\xff')).repeat);
  EXPECT_FALSE(parse_terminfo(std::string("\x1e\x02\xff\x7f\x01\x00\x00\x00\x00\x00\x00\x00", 12)).background_erase);
}

TEST_F(TerminalConsoleTest, OutputIsOneWritePerFlush) {
  int64_t writes = console_->writes();
  console_->clear_screen();
  for (int row = 1; row <= 45; ++row) {
    console_->set_color(row % 16, kBlack);
    console_->move_cursor(row, 1);
    console_->print_text(std::string(115, '#'));
  }
  pollfd p{master_, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 20), 0) << "nothing is sent before the flush";
  EXPECT_EQ(console_->writes(), writes);
  console_->flush();
  EXPECT_EQ(console_->writes(), writes + 1);
  EXPECT_GT(output().size(), 45u * 115u);
  console_->flush();
  EXPECT_EQ(console_->writes(), writes + 1) << "nothing buffered, nothing written";
}

// A terminal smaller than 115x45 shows one notice and nothing of the
// screen; the work goes on in the model, and when the terminal is large
// enough again the whole screen is painted from it, in one write.
TEST_F(TerminalConsoleTest, SmallTerminalShowsTheNoticeAndTheScreenComesBack) {
  auto resize = [&](int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);
    console_->handle_resize();
    return flushed();
  };
  console_->set_color(kYellow, kBlue);
  console_->print_text("hello");
  flushed();

  std::string notice = resize(80, 24);
  EXPECT_NE(notice.find("\x1b[1;1Hvantrel needs a terminal of 115 x 45; this one is 80 x 24. Enlarge the window."),
            std::string::npos)
      << notice;
  EXPECT_FALSE(console_->showing_screen());
  console_->set_color(kLightGreen, kBlack);
  console_->move_cursor(45, 114);
  console_->print_text("world");  // 45,114 .. 45,115, then a scroll
  console_->clear_screen();
  console_->print_text("again");
  console_->move_cursor(3, 7);
  EXPECT_EQ(flushed(), "") << "nothing of the screen reaches a small terminal";
  EXPECT_EQ(console_->screen().cell(1, 1).ch, 'a');

  // Narrower still: the notice in lines of the window's width.
  notice = resize(30, 10);
  EXPECT_NE(
      notice.find(
          "\x1b[1;1Hvantrel needs a terminal of\x1b[2;1H115 x 45; this one is 30 x 10.\x1b[3;1HEnlarge the window."),
      std::string::npos)
      << notice;

  int64_t writes = console_->writes();
  std::string painted = resize(120, 46);
  EXPECT_EQ(console_->writes(), writes + 1);
  EXPECT_TRUE(console_->showing_screen());
  EXPECT_EQ(painted.find("vantrel needs"), std::string::npos);
  EXPECT_NE(painted.find("\x1b[1;45r"), std::string::npos);
  EXPECT_NE(painted.find("\x1b[1;1H\x1b[92;40magain\x1b[K"), std::string::npos) << painted;
  EXPECT_EQ(painted.find("hello"), std::string::npos) << "cleared in the model";
  for (int row = 2; row <= 45; ++row) {
    EXPECT_NE(painted.find("\x1b[" + std::to_string(row) + ";1H\x1b[K"), std::string::npos) << row;
  }
  EXPECT_EQ(painted.substr(painted.size() - 6), "\x1b[3;7H") << "the cursor where the model has it";

  // Drawing goes on as before.
  console_->print_text("x");
  EXPECT_EQ(flushed(), "x");
}

TEST_F(TerminalConsoleTest, KeysAndMouseFromTheTerminal) {
  type("a\x1bOPb");  // several keys in one read
  EXPECT_EQ(console_->wait_event(), "a");
  EXPECT_EQ(console_->wait_event(), scan_event(kScanF1));
  EXPECT_EQ(console_->wait_event(), "b");

  type("\x1b");  // a lone Escape: known by the time-out
  EXPECT_EQ(console_->wait_event(), "\x1b");

  // A sequence split across reads is one key.
  type("\x1b[1");
  std::thread rest([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    type("5;5~");
  });
  EXPECT_EQ(console_->wait_event(), scan_event(kScanF5));
  rest.join();

  type("\x1b[<0;12;7M\x1b[<0;12;7m\x1b[<0;12;7M");
  EXPECT_EQ(console_->wait_event(), mouse_event(kMousePress, kButtonLeft));
  EXPECT_EQ(console_->mouse_row(), 7);
  EXPECT_EQ(console_->mouse_column(), 12);
  EXPECT_EQ(console_->wait_event(), mouse_event(kMouseDoubleClick, kButtonLeft));
  type("\x1b[<2;40;20M\x1b[<2;40;20m\x1b[<65;1;1M\x1b[<35;41;21M");
  EXPECT_EQ(console_->wait_event(), mouse_event(kMousePress, kButtonRight));
  EXPECT_EQ(console_->mouse_row(), 20);
  EXPECT_EQ(console_->wait_event(), mouse_event(kMouseMove, kButtonNone));
  EXPECT_EQ(console_->mouse_row(), 21);
  EXPECT_EQ(console_->mouse_column(), 41);
}

TEST_F(TerminalConsoleTest, DiscardDropsWhatArrivedAndKeepsASequenceWhole) {
  // Keys, a click and the beginning of a mouse move, sent before a notice.
  type("ab\x1b[<0;5;5M\x1b[<0;5;5m\x1b[<35;3");
  console_->discard_input();
  // The rest of the move arrives: it ends the move, it is not typed digits.
  type("5;4Mq");
  EXPECT_EQ(console_->wait_event(), mouse_event(kMouseMove, kButtonNone));
  EXPECT_EQ(console_->wait_event(), "q");
  // Escape held by a terminal until the next key, both sent at once.
  type("\x1b\r");
  EXPECT_EQ(console_->wait_event(), "\x1b");
  EXPECT_EQ(console_->wait_event(), "\r");
}

TEST_F(TerminalConsoleTest, PauseKeepsTypedKeysForAfterIt) {
  StartedClock clock;
  console_->print_text("shown");
  type("k");
  console_->pause(clock, 30);
  EXPECT_NE(output().find("shown"), std::string::npos);  // sent before the pause
  EXPECT_GE(clock.now_seconds() - clock.started, 0.030);
  EXPECT_EQ(console_->wait_event(), "k");
}

TEST(TerminalConsoleStart, RefusesWhatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    TerminalConsole console(fds[0], fds[1], false);
    Result<void> started = console.start();
    ASSERT_FALSE(started.ok());
    const std::string& error = started.failure().sentence;
    EXPECT_NE(error.find("vantrel needs a terminal"), std::string::npos) << error;
    EXPECT_NE(error.find("ssh -t"), std::string::npos) << error;
    EXPECT_NE(error.find("--report"), std::string::npos) << error;
    console.print_text("not shown");
    console.flush();
  }
  // Nothing reached the output, not even a cursor move at the end.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(fds[0], &byte, 1), -1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vantrel
