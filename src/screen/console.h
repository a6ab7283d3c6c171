// The text console every screen of the tool is drawn in: 115 columns by 45
// rows, 16 PC colours, a cursor, key and mouse events and line input.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

class Clock;

inline constexpr int kScreenColumns = 115;
inline constexpr int kScreenRows = 45;

// PC text colours, in the standard palette order.
enum Color : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
  kKeep = -1,  // leaves that colour as it is
};

// Scan codes carried by an event text "\0" + code.
enum ScanCode : unsigned char {
  kScanF1 = 59,
  kScanF2 = 60,
  kScanF3 = 61,
  kScanF4 = 62,
  kScanF5 = 63,
  kScanF6 = 64,
  kScanF7 = 65,
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanF11 = 133,
  kScanF12 = 134,
};

// Mouse event kinds and buttons carried by "\xff\xff" + kind + button.
inline constexpr int kMouseMove = 1, kMouseDoubleClick = 2, kMousePress = 4;
inline constexpr int kButtonNone = 0, kButtonLeft = 1, kButtonRight = 2;

// Event texts as wait_event returns them.
std::string key_event(char c);
std::string scan_event(unsigned char scan_code);
std::string mouse_event(int kind, int button);
bool is_mouse_event(const std::string& event, int kind, int button);

// What draws: every screen of the tool is drawn through these. The cursor
// and the current colours can be read back.
class Console {
 public:
  virtual ~Console() = default;

  virtual void set_title(std::string_view title) = 0;
  // Clamped to 10..99; the block cursor stays visible.
  virtual void set_cursor_size(int percent) = 0;
  // Mouse reporting for left and right presses, double clicks and moves.
  virtual void set_mouse_input(bool on) = 0;

  // Blanks in the current colours, cursor to 1,1.
  virtual void clear_screen() = 0;
  // A coordinate outside the screen (0 or less, or past the edge) leaves
  // that coordinate unchanged.
  virtual void move_cursor(int row, int column) = 0;
  // A value outside 0..15 leaves that colour unchanged.
  virtual void set_color(int foreground, int background = kKeep) = 0;
  // Every byte is one cell; no control character is interpreted.
  virtual void print_text(std::string_view text) = 0;
  // Cursor to column 1 of the next row; on row 45 the screen moves up.
  virtual void new_line() = 0;
  // What an outside program wrote on its terminal, at the cursor in the
  // current colours: CR goes to column 1, LF to column 1 of the next row (as
  // new_line), BS one column left (not past column 1), TAB to the next tab
  // stop (every 8 columns, at most column 115); every other byte, escape
  // sequences included, is drawn as its glyph.
  virtual void print_child_output(std::string_view bytes) = 0;
  // False for a console that never shows what outside programs print (the
  // report mode's screen): nothing needs to keep it for later.
  virtual bool shows_child_output() const { return true; }
  // False for a console whose drawing nobody ever reads (the screens of the
  // report's blocks): what would be drawn on it may be left out altogether.
  virtual bool drawing_kept() const { return true; }
  // Sends buffered output to the terminal.
  virtual void flush() = 0;

  virtual int cursor_row() const = 0;
  virtual int cursor_column() const = 0;
  virtual int foreground() const = 0;
  virtual int background() const = 0;

  // Standard output at the cursor, like print_text; with line_end the line
  // end that follows it.
  void write_stdout(std::string_view text, bool line_end = false) {
    print_text(text);
    if (line_end) new_line();
  }
};

// What reads: the operator's keys and mouse.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  // Blocks until a key or mouse event arrives; returns its event text.
  virtual std::string wait_event() = 0;
  // Where the last mouse event read took place (0 before any).
  virtual int mouse_row() const = 0;
  virtual int mouse_column() const = 0;
  // A fixed pause of the flow: it ends ms after it began (by clock), and a
  // window resized meanwhile is painted again at once. Keys typed meanwhile
  // stay queued.
  virtual void pause(Clock& clock, int ms);
  // Whether an operator reads it: where none does (the report mode), a
  // notice is drawn and not waited on.
  virtual bool attended() const { return true; }
  // Drops every key and mouse event that has arrived so far (a sequence
  // still arriving is kept whole, to be dropped by the reader it reaches).
  virtual void discard_input() {}
};

// A pause with the screen shown: what is drawn is sent first.
void pause_on_screen(Console& console, ConsoleInput& input, Clock& clock, int ms);

// The wait after an operation's notice, in two halves. notice_drawn sends
// the notice and drops the input sent before it: a key typed ahead or the
// mouse moved during the operation does not dismiss what was not yet seen.
// wait_key_or_click then waits for a key, a click or a press; mouse moves
// (every terminal reports them while the pointer crosses the window) do not
// end it. Anything drawn between the two (a pause) counts as seen.
void notice_drawn(Console& console, ConsoleInput& input);
std::string wait_key_or_click(ConsoleInput& input);

// A colour number of the palette; set_color keeps the colour for any other.
inline bool is_color(int color) { return color >= 0 && color <= 15; }

// The colours a set_color call leaves.
inline void apply_color(int& foreground, int& background, int new_foreground, int new_background) {
  if (is_color(new_foreground)) foreground = new_foreground;
  if (is_color(new_background)) background = new_background;
}

// Echoes characters from 32 up on `screen`, Backspace (8 or 127) removes the
// last one, other keys and mouse events are ignored, at most 10000
// characters, Enter (CR or LF) ends it with new_line.
std::string read_line(ConsoleInput& input, Console& screen);

}  // namespace vantrel
