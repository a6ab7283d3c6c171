// The one screen every console draws on: the screen model (cells, cursor,
// colours and the rules of writing on them), the window title, the cursor
// size and the mouse mode. A view, when there is one, is told of every
// change as it happens and shows it (the terminal); without one the screen
// is kept in memory only (the report mode, the tests).
#pragma once

#include <string>
#include <string_view>

#include "screen/console.h"
#include "screen/screen_model.h"

namespace vantrel {

// What a view of a Screen is told; it follows what it needs and leaves the
// rest. The model has changed already when each call comes.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  virtual void cleared() {}
  // `byte` was written where `at` says (the screen first moved up when
  // at.scrolled).
  virtual void put(const ScreenModel::Put& at, unsigned char byte) { (void)at, (void)byte; }
  // A whole print_text call has been written.
  virtual void printed(std::string_view text) { (void)text; }
  // A new_line; `scrolled` when the screen moved up one row.
  virtual void line_ended(bool scrolled) { (void)scrolled; }
  virtual void title_changed(std::string_view title) { (void)title; }
  virtual void cursor_size_changed(int percent) { (void)percent; }
  virtual void mouse_input_changed(bool on) { (void)on; }
  virtual void flushed() {}
};

class Screen : public Console {
 public:
  explicit Screen(ScreenView* view = nullptr) : view_(view) {}

  void set_title(std::string_view title) override;
  void set_cursor_size(int percent) override;
  void set_mouse_input(bool on) override;
  void clear_screen() override;
  void move_cursor(int row, int column) override { model_.move_cursor(row, column); }
  void set_color(int foreground, int background = kKeep) override { model_.set_color(foreground, background); }
  void print_text(std::string_view text) override;
  void new_line() override;
  void print_child_output(std::string_view bytes) override;
  // A screen with no view is shown nowhere.
  bool shows_child_output() const override { return view_ != nullptr; }
  // For a screen nobody reads: its drawing may be left out (drawing_kept).
  void keep_no_drawing() { drawing_kept_ = false; }
  bool drawing_kept() const override { return drawing_kept_; }
  void flush() override;
  int cursor_row() const override { return model_.row(); }
  int cursor_column() const override { return model_.column(); }
  int foreground() const override { return model_.fg(); }
  int background() const override { return model_.bg(); }

  const ScreenModel& screen() const { return model_; }
  const std::string& title() const { return title_; }
  int cursor_size() const { return cursor_size_; }
  bool mouse_on() const { return mouse_on_; }

 protected:
  void set_view(ScreenView* view) { view_ = view; }

 private:
  ScreenModel model_;
  ScreenView* view_;
  std::string title_;
  int cursor_size_ = 25;
  bool drawing_kept_ = true;
  bool mouse_on_ = false;
};

}  // namespace vantrel
