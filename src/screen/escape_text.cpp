#include "screen/escape_text.h"

namespace vantrel::esc {

namespace {

constexpr char kCsi[] = "\x1b[";

void number(std::string& out, int n) { out += std::to_string(n); }

// CSI a ; b and the final byte.
void two_numbers(std::string& out, int a, int b, char final_byte) {
  out += kCsi;
  number(out, a);
  out += ';';
  number(out, b);
  out += final_byte;
}

}  // namespace

void move(std::string& out, int row, int column) { two_numbers(out, row, column, 'H'); }

int ansi_color(int pc_color) {
  // PC order: black blue green cyan red magenta brown grey.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[pc_color & 7];
}

void colors(std::string& out, int foreground, int background) {
  out += kCsi;
  number(out, (foreground >= 8 ? 90 : 30) + ansi_color(foreground));
  out += ';';
  number(out, (background >= 8 ? 100 : 40) + ansi_color(background));
  out += 'm';
}

void clear_screen(std::string& out) { out += "\x1b[2J"; }

void erase_line(std::string& out) { out += "\x1b[2K"; }

void erase_to_line_end(std::string& out) { out += "\x1b[K"; }

void write_blanks(std::string& out, int count, bool repeat) {
  if (count <= 0) return;
  // "ESC [ n b" is 4 bytes or more: plain blanks up to that are no longer.
  if (!repeat || count <= 5) {
    out.append(static_cast<size_t>(count), ' ');
    return;
  }
  out += ' ';
  out += kCsi;
  number(out, count - 1);
  out += 'b';
}

// Setting the margins homes the cursor. It is not saved around them
// (ESC 7 / ESC 8): some terminals share that one saved place with the
// alternate screen's, which holds the operator's cursor.
void scroll_region(std::string& out, int top, int bottom) { two_numbers(out, top, bottom, 'r'); }

void scroll_region_whole(std::string& out) { out += "\x1b[r"; }

void index(std::string& out) {
  out +=
      "\x1b"
      "D";
}

void title(std::string& out, std::string_view text) {
  out += "\x1b]0;";
  for (char c : text) out += (c >= 32 && c < 127) ? c : '?';
  out += '\a';
}

void block_cursor(std::string& out, bool linux_console) {
  out += linux_console ? "\x1b[?6c" : "\x1b[2 q";
  out += "\x1b[?25h";
}

void mouse_reporting(std::string& out, bool on) {
  if (on) {
    out += "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
  } else {
    out += "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
  }
}

void auto_wrap(std::string& out, bool on) { out += on ? "\x1b[?7h" : "\x1b[?7l"; }

void window_size(std::string& out, int rows, int columns) {
  out += "\x1b[8;";
  number(out, rows);
  out += ';';
  number(out, columns);
  out += 't';
}

void take_terminal(std::string& out) { out += "\x1b[22;0t\x1b[?1049h"; }

std::string restore_terminal(bool linux_console) {
  std::string out = "\x1b[0m";
  scroll_region_whole(out);
  auto_wrap(out, true);
  mouse_reporting(out, false);
  out += linux_console ? "\x1b[?0c" : "\x1b[0 q";
  out += "\x1b[?25h";
  if (linux_console) out += "\x1b[2J\x1b[H";
  out += "\x1b[?1049l";
  out += "\x1b[23;0t";
  return out;
}

}  // namespace vantrel::esc
