// Every control sequence the terminal console sends, built in one place:
// ECMA-48 and the xterm extensions that xterm, VTE, konsole, tmux, GNU
// screen, PuTTY and the Linux console share.
#pragma once

#include <string>
#include <string_view>

namespace vantrel::esc {

// Cursor to row, column (both from 1).
void move(std::string& out, int row, int column);
// PC colours 0..15 as the terminal's 16 ANSI colours: PC blue 1 is ANSI
// blue 4, PC red 4 is ANSI red 1, cyan and brown swap likewise; 8..15 are
// the bright ones.
int ansi_color(int pc_color);
void colors(std::string& out, int foreground, int background);
// The whole screen blank in the current colours.
void clear_screen(std::string& out);
// The cursor's row blank in the current colours.
void erase_line(std::string& out);
// From the cursor to the end of its row blank in the current colours.
void erase_to_line_end(std::string& out);
// count blanks written in the current colours from the cursor: with
// repeat, one blank and its repetition (REP, for terminals known to have
// it); else every blank written out.
void write_blanks(std::string& out, int count, bool repeat);
// Rows top..bottom scroll; the cursor goes to 1,1.
void scroll_region(std::string& out, int top, int bottom);
// The whole window scrolls; the cursor goes to 1,1.
void scroll_region_whole(std::string& out);
// Moves the cursor down a row, scrolling the region at its bottom row.
void index(std::string& out);
// The window title; only printable ASCII of text is kept.
void title(std::string& out, std::string_view text);
// A steady block cursor, shown. The Linux console has its own sequence
// for the cursor's shape (it would print the xterm one's final letter).
void block_cursor(std::string& out, bool linux_console);
// Mouse reporting: presses, releases and every move, in SGR form.
void mouse_reporting(std::string& out, bool on);
// The terminal's own line wrap at its right edge.
void auto_wrap(std::string& out, bool on);
// Asks the terminal to be rows x columns.
void window_size(std::string& out, int rows, int columns);

// Once when the console takes the terminal: keeps the title to put back and
// enters the alternate screen, which keeps the operator's own screen and
// cursor.
void take_terminal(std::string& out);
// Puts back what take_terminal and the console's modes changed: colours,
// scroll region, line wrap, mouse reporting off, the terminal's own cursor
// shape, cursor shown, the operator's screen with its cursor, the title.
// The Linux console has no alternate screen: it is cleared instead, the
// cursor at its top.
std::string restore_terminal(bool linux_console);

}  // namespace vantrel::esc
