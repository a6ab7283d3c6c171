// A console that draws nothing itself: it keeps the drawing calls made on it,
// in order, to be drawn later on another console. The identification pass
// runs each device's queries on one of these while other devices are being
// asked, and draws the records on the real console in octet order.
//
// A record keeps only what can still reach the screen: once what is written
// after a point scrolls a whole screen's worth of rows (45) past it, with the
// cursor known to be on the last row there, the calls before that point are
// dropped for a few that leave the cursor and colours as they would have,
// so a tool that prints without end costs a screen's worth of memory, and
// the screen drawn from the record is the same. A tool that keeps
// overwriting one row (carriage returns alone) is kept up to
// kMaxRecordBytes; past that its oldest output is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"

namespace vantrel {

class RecordingConsole : public Console {
 public:
  // `foreground` and `background` are the colours the record starts in (those
  // of the console it is to be drawn on). `on_record`, when set, is called
  // after each call recorded, without the record's lock held.
  // `keep_child_output` false: what tools print is not kept at all (for a
  // console that never shows it, such as the report's).
  RecordingConsole(int foreground, int background, std::function<void()> on_record = {}, bool keep_child_output = true);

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

  // The bytes of text held for the next replay_new (a bound, not a size).
  size_t held_bytes() const;

  static constexpr size_t kMaxRecordBytes = size_t{32} << 10;

 private:
  enum class Kind {
    kTitle,
    kCursorSize,
    kMouseInput,
    kClear,
    kMove,
    kColor,
    kText,
    kNewLine,
    kChildOutput,
  };
  struct Call {
    Kind kind;
    int a = 0, b = 0;
    std::string text;
    size_t cut_off = 0;  // bytes dropped from the front of `text`
  };
  // A point in the record after which the calls before it may be dropped:
  // the cursor there is on row 45, in column 1 (after a line end or a
  // carriage return) or on the filled last cell (`pending`, the next byte
  // scrolls).
  struct Cut {
    uint64_t call;  // its index since the record began
    size_t offset;  // in that call's text, after this many bytes; kWhole: after the call
    bool pending;
    uint64_t advances;  // rows advanced before it
    int fg, bg;         // kKeep where the record has not set that colour
  };
  static constexpr size_t kWhole = static_cast<size_t>(-1);

  void record(Kind kind, int a = 0, int b = 0, std::string_view text = {});
  // Follows where the cursor goes (under the lock) and notes the cuts.
  void follow(const Call& call);
  void follow_text(std::string_view text, bool child_output);
  void note_cut(size_t offset, bool pending);
  // Drops what can no longer reach the screen.
  void compact();
  static void draw(const Call& call, Console& target);

  mutable std::mutex mutex_;
  std::deque<Call> calls_;   // not drawn yet
  uint64_t first_call_ = 0;  // index since the record began of calls_.front()
  size_t held_bytes_ = 0;
  int foreground_, background_;
  bool fg_set_ = false, bg_set_ = false;
  std::function<void()> on_record_;
  bool keep_child_output_;
  // Where the cursor is, as far as the record knows it.
  int column_ = 0;         // 0: not known
  bool wrapped_ = false;   // the last byte filled column 115
  int row_at_least_ = 1;   // the row is at least this
  uint64_t advances_ = 0;  // rows advanced (line ends, wraps) so far
  std::deque<Cut> cuts_;
};

}  // namespace vantrel
