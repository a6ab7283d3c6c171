// A console that draws nothing itself: it keeps every drawing call made on it,
// in order, to be drawn later on another console. The identification pass
// runs each device's queries on one of these while other devices are being
// asked, and draws the records on the real console in octet order.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace vantrel {

class RecordingConsole : public Console {
 public:
  // `foreground` and `background` are the colours the record starts in (those
  // of the console it is to be drawn on). `on_record`, when set, is called
  // after each call recorded, without the record's lock held.
  RecordingConsole(int foreground, int background, std::function<void()> on_record = {});

  void set_title(std::string_view title) override;
  void set_cursor_size(int percent) override;
  void set_mouse_input(bool on) override;
  void clear_screen() override;
  void move_cursor(int row, int column) override;
  void set_color(int foreground, int background = kKeep) override;
  void print_text(std::string_view text) override;
  void new_line() override;
  // Kept as the bytes they are: CR, LF, BS and TAB depend on the cursor of
  // the console the record is drawn on.
  void print_child_output(std::string_view bytes) override;

  // Where the cursor will stand is known only when the record is drawn:
  // asking is a fault of the caller (std::logic_error).
  int cursor_row() const override;
  int cursor_column() const override;
  // The colours follow the record's own set_color calls.
  int foreground() const override;
  int background() const override;

  // Nothing to send: the console the record is drawn on is flushed there.
  void flush() override {}

  // Draws on `target` what was recorded since the last call, in order; false
  // when there was nothing new. One thread may record while another draws.
  bool replay_new(Console& target);

 private:
  enum class Kind {
    kTitle, kCursorSize, kMouseInput, kClear, kMove, kColor, kText, kNewLine, kChildOutput,
  };
  struct Call {
    Kind kind;
    int a = 0, b = 0;
    std::string text;
  };
  void record(Kind kind, int a = 0, int b = 0, std::string_view text = {});
  static void draw(const Call& call, Console& target);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  size_t drawn_ = 0;
  int foreground_, background_;
  std::function<void()> on_record_;
};

}  // namespace vantrel
