#include "screen/screen_model.h"

namespace vantrel {

ScreenModel::ScreenModel() { clear(); }

void ScreenModel::clear() {
  const ScreenCell blank{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)};
  for (auto& row : cells_) row.fill(blank);
  row_ = 1;
  column_ = 1;
  pending_wrap_ = false;
}

void ScreenModel::move_cursor(int row, int column) {
  if (row >= 1 && row <= kScreenRows) row_ = row;
  if (column >= 1 && column <= kScreenColumns) column_ = column;
  pending_wrap_ = false;
}

void ScreenModel::set_color(int foreground, int background) { apply_color(fg_, bg_, foreground, background); }

void ScreenModel::scroll_up() {
  for (int r = 0; r + 1 < kScreenRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kScreenRows - 1].fill(ScreenCell{' ', static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)});
}

ScreenModel::Put ScreenModel::put(unsigned char ch) {
  bool scrolled = false;
  if (pending_wrap_) {
    scroll_up();
    row_ = kScreenRows;
    column_ = 1;
    pending_wrap_ = false;
    scrolled = true;
  }
  Put at{row_, column_, scrolled};
  cells_[row_ - 1][column_ - 1] = ScreenCell{ch, static_cast<uint8_t>(fg_), static_cast<uint8_t>(bg_)};
  if (column_ < kScreenColumns) {
    ++column_;
  } else if (row_ < kScreenRows) {
    ++row_;
    column_ = 1;
  } else {
    pending_wrap_ = true;
  }
  return at;
}

bool ScreenModel::new_line() {
  pending_wrap_ = false;
  column_ = 1;
  if (row_ < kScreenRows) {
    ++row_;
    return false;
  }
  scroll_up();
  return true;
}

}  // namespace vantrel
