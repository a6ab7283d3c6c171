// The 115x45 screen as the operator sees it: every cell's byte and colours,
// the cursor, the current colours, and the rules of writing on it. The
// Screen (screen.h) keeps one: the terminal draws what it does, the report
// mode and the tests read it back.
#pragma once

#include <array>
#include <cstdint>

#include "screen/console.h"

namespace vantrel {

struct ScreenCell {
  unsigned char ch = ' ';  // drawn as its code page 437 glyph
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
  bool operator==(const ScreenCell&) const = default;
};

class ScreenModel {
 public:
  // Where put() wrote its byte, and whether the screen moved up one row
  // first (more text after the last cell of row 45 was filled).
  struct Put {
    int row, column;
    bool scrolled;
  };

  // Blank, light grey on black, cursor at 1,1.
  ScreenModel();

  // Every cell blank in the current colours, cursor to 1,1.
  void clear();
  // A coordinate outside the screen leaves that coordinate unchanged.
  void move_cursor(int row, int column);
  // A value outside 0..15 leaves that colour unchanged.
  void set_color(int foreground, int background);
  // One byte at the cursor in the current colours; the cursor moves on to
  // column 1 of the next row after column 115. Filling the last cell of row
  // 45 does not scroll: the next byte does, unless the cursor moved first.
  Put put(unsigned char ch);
  // Column 1 of the next row; on row 45 the screen moves up one row, the new
  // row blank in the current colours. True when it moved.
  bool new_line();

  const ScreenCell& cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  int row() const { return row_; }
  int column() const { return column_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }

 private:
  void scroll_up();

  std::array<std::array<ScreenCell, kScreenColumns>, kScreenRows> cells_;
  int row_ = 1, column_ = 1;
  bool pending_wrap_ = false;  // the last cell of row 45 was filled
  int fg_ = kLightGrey, bg_ = kBlack;
};

}  // namespace vantrel
