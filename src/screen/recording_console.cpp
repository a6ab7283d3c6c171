/*
 * Stores console calls in a queue and later draws them on another console, while trimming what has
 * certainly scrolled away. Each stored call goes through record, which appends it, follows its
 * effect on the cursor, notes points where the record could be cut, and compacts the queue, all
 * under one mutex. replay_new takes the whole queue under that mutex and draws it after letting
 * go. The cursor state and the row count carry on across replays, because later calls are drawn
 * from where the earlier ones left the target.
 */
#include "screen/recording_console.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace vantrel {

RecordingConsole::RecordingConsole(int foreground, int background, std::function<void()> on_record,
                                   bool keep_child_output)
    : foreground_(foreground),
      background_(background),
      on_record_(std::move(on_record)),
      keep_child_output_(keep_child_output) {}

void RecordingConsole::record(Kind kind, int a, int b, std::string_view text) {
  // Output that is not kept also leaves the cursor state alone and does not call on_record_.
  if (kind == Kind::kChildOutput && !keep_child_output_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{kind, a, b, std::string(text)});
    held_bytes_ += text.size();
    if (kind == Kind::kColor) {
      apply_color(foreground_, background_, a, b);
      // Only a colour the record has really set is put into a cut; until then the cut holds kKeep,
      // so the starting colours are not forced on the target.
      fg_set_ = fg_set_ || is_color(a);
      bg_set_ = bg_set_ || is_color(b);
    }
    // The call must already be in calls_, since note_cut takes the last entry as the one being
    // followed.
    follow(calls_.back());
    compact();
  }
  if (on_record_) on_record_();
}

// Notes that the record may later be cut after offset bytes of the newest call. Before the row is
// known to be the last one no cut is noted, as its place on the screen would be uncertain.
// Replacing a cut with the same row count also keeps repeated carriage returns from growing cuts_.
void RecordingConsole::note_cut(size_t offset, bool pending) {
  if (row_at_least_ < kScreenRows) return;
  // Of cuts on one row the later one drops more.
  if (!cuts_.empty() && cuts_.back().advances == advances_) cuts_.pop_back();
  cuts_.push_back(Cut{first_call_ + calls_.size() - 1, offset, pending, advances_, fg_set_ ? foreground_ : kKeep,
                      bg_set_ ? background_ : kKeep});
}

// The console's rules (ScreenModel, Screen::print_child_output) followed
// as far as the cursor can be known without knowing where the record will
// be drawn. Rows are counted only where they surely advance.
void RecordingConsole::follow_text(std::string_view text, bool child_output) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (child_output && c == '\r') {
      column_ = 1;
      wrapped_ = false;
      note_cut(i + 1, false);
    } else if (child_output && c == '\n') {
      ++advances_;
      row_at_least_ = std::min(row_at_least_ + 1, kScreenRows);
      column_ = 1;
      wrapped_ = false;
      note_cut(i + 1, false);
    } else if (child_output && (c == '\b' || c == '\t')) {
      // After a filled last cell the cursor is on column 115 only on row
      // 45; elsewhere it is on the next row already.
      int column = wrapped_ ? (row_at_least_ == kScreenRows ? kScreenColumns : 0) : column_;
      wrapped_ = false;
      if (column == 0) {
        column_ = 0;
      } else if (c == '\b') {
        column_ = column > 1 ? column - 1 : 1;
      } else {
        // Tab stops are 1, 9, 17 and so on: column 10 gives (9 / 8 + 1) * 8 + 1 = 17, and column
        // 113 gives 121, held to the last column.
        column_ = std::min(((column - 1) / 8 + 1) * 8 + 1, kScreenColumns);
      }
    } else {
      // The wrap is counted when the next byte comes, not when the last cell is filled, so a
      // carriage return in between stays on the same row.
      if (wrapped_) {  // this byte begins the next row
        ++advances_;
        row_at_least_ = std::min(row_at_least_ + 1, kScreenRows);
        column_ = 1;
        wrapped_ = false;
      }
      // With the column unknown no wrap can be counted. Too few counted rows only make the record
      // keep more than it needs; too many would drop visible text.
      if (column_ == 0) continue;
      if (column_ < kScreenColumns) {
        ++column_;
      } else {
        wrapped_ = true;
        note_cut(i + 1, true);
      }
    }
  }
}

void RecordingConsole::follow(const Call& call) {
  switch (call.kind) {
    case Kind::kText:
      follow_text(call.text, false);
      break;
    case Kind::kChildOutput:
      follow_text(call.text, true);
      break;
    case Kind::kNewLine:
      ++advances_;
      row_at_least_ = std::min(row_at_least_ + 1, kScreenRows);
      column_ = 1;
      wrapped_ = false;
      note_cut(kWhole, false);
      break;
    case Kind::kMove:
      // A column outside the screen leaves the known column as it was, and likewise a row outside
      // it leaves row_at_least_ and the cuts alone.
      if (call.b >= 1 && call.b <= kScreenColumns) {
        column_ = call.b;
      } else if (wrapped_) {
        column_ = 0;  // as for a backspace: where it stands depends on the row
      }
      wrapped_ = false;
      if (call.a >= 1 && call.a <= kScreenRows) {
        // Rows drawn before show again: nothing before this may go.
        row_at_least_ = call.a;
        cuts_.clear();
      }
      break;
    case Kind::kClear:
      column_ = 1;
      wrapped_ = false;
      row_at_least_ = 1;
      cuts_.clear();
      break;
    default:
      break;
  }
}

// Runs after every recorded call, with the lock held. It first uses the newest cut that is a full
// screen of rows behind: one noted at 100 advances becomes usable at 145. If the text held is
// still over the limit, old child output goes regardless of cuts.
void RecordingConsole::compact() {
  while (cuts_.size() >= 2 && advances_ - cuts_[1].advances >= kScreenRows) cuts_.pop_front();
  if (!cuts_.empty() && advances_ - cuts_.front().advances >= kScreenRows) {
    // Everything before the cut has scrolled off whatever the screen
    // showed: a move to where the cursor stood there (a blank put on the
    // last cell when the next byte is to scroll) and its colours stand in.
    const Cut cut = cuts_.front();
    cuts_.pop_front();
    size_t index = static_cast<size_t>(cut.call - first_call_);
    std::vector<Call> kept;
    for (size_t i = 0; i < index; ++i) {
      Kind k = calls_[i].kind;
      // These settings do not scroll away with the text, so they survive the cut and keep their
      // order.
      if (k == Kind::kTitle || k == Kind::kCursorSize || k == Kind::kMouseInput) {
        kept.push_back(std::move(calls_[i]));
      }
    }
    size_t drop = index;
    Call& at = calls_[index];
    // Offsets count from the start of the text as recorded, while earlier cuts may have shortened
    // it: offset 300 with cut_off 100 means 200 bytes of what is left.
    if (cut.offset == kWhole || cut.offset - at.cut_off >= at.text.size()) {
      drop = index + 1;
    } else {
      size_t n = cut.offset - at.cut_off;
      held_bytes_ -= n;
      at.text.erase(0, n);
      at.cut_off = cut.offset;
    }
    for (size_t i = 0; i < drop; ++i) held_bytes_ -= calls_[i].text.size();
    calls_.erase(calls_.begin(), calls_.begin() + static_cast<std::ptrdiff_t>(drop));
    kept.push_back(Call{Kind::kMove, kScreenRows, cut.pending ? kScreenColumns : 1, {}});
    if (cut.pending) kept.push_back(Call{Kind::kText, 0, 0, " "});
    kept.push_back(Call{Kind::kColor, cut.fg, cut.bg, {}});
    for (const Call& c : kept) held_bytes_ += c.text.size();
    calls_.insert(calls_.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
    // Keeps the numbers of the remaining calls, which later cuts refer to. With first_call_ 0, 10
    // calls dropped and 3 put in, it becomes 7, and old call 10 at index 3 is still 7 + 3. If more
    // are put in than dropped the unsigned value may wrap, but the differences stay right.
    first_call_ = first_call_ + drop - kept.size();
  }
  if (held_bytes_ <= kMaxRecordBytes) return;
  // Output that never moves a row on: its oldest part goes.
  cuts_.clear();
  std::deque<Call> left;
  for (size_t i = 0; i < calls_.size(); ++i) {
    // Going down to half the limit leaves room before the next trim. The newest call and calls of
    // other kinds stay even if the total remains above that.
    if (calls_[i].kind == Kind::kChildOutput && i + 1 < calls_.size() && held_bytes_ > kMaxRecordBytes / 2) {
      held_bytes_ -= calls_[i].text.size();
      continue;
    }
    left.push_back(std::move(calls_[i]));
  }
  calls_.swap(left);
}

size_t RecordingConsole::held_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_bytes_;
}

void RecordingConsole::set_title(std::string_view title) { record(Kind::kTitle, 0, 0, title); }
void RecordingConsole::set_cursor_size(int percent) { record(Kind::kCursorSize, percent); }
void RecordingConsole::set_mouse_input(bool on) { record(Kind::kMouseInput, on ? 1 : 0); }
void RecordingConsole::clear_screen() { record(Kind::kClear); }
void RecordingConsole::move_cursor(int row, int column) { record(Kind::kMove, row, column); }
void RecordingConsole::set_color(int foreground, int background) { record(Kind::kColor, foreground, background); }
void RecordingConsole::print_text(std::string_view text) { record(Kind::kText, 0, 0, text); }
void RecordingConsole::new_line() { record(Kind::kNewLine); }
void RecordingConsole::print_child_output(std::string_view bytes) { record(Kind::kChildOutput, 0, 0, bytes); }

int RecordingConsole::cursor_row() const { throw std::logic_error("a recorded console cannot know the cursor"); }
int RecordingConsole::cursor_column() const { throw std::logic_error("a recorded console cannot know the cursor"); }

int RecordingConsole::foreground() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return foreground_;
}

int RecordingConsole::background() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return background_;
}

// Swapping the queue out keeps the lock short, so recording can go on while the target draws.
// Calls recorded meanwhile wait for the next replay_new.
bool RecordingConsole::replay_new(Console& target) {
  std::deque<Call> calls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (calls_.empty()) return false;
    // Numbering continues after the calls taken, so it stays an index since the record began.
    first_call_ += calls_.size();
    calls.swap(calls_);
    held_bytes_ = 0;
    cuts_.clear();  // they name calls drawn now
  }
  for (const Call& call : calls) draw(call, target);
  return true;
}

void RecordingConsole::draw(const Call& call, Console& target) {
  switch (call.kind) {
    case Kind::kTitle:
      target.set_title(call.text);
      break;
    case Kind::kCursorSize:
      target.set_cursor_size(call.a);
      break;
    case Kind::kMouseInput:
      target.set_mouse_input(call.a != 0);
      break;
    case Kind::kClear:
      target.clear_screen();
      break;
    case Kind::kMove:
      target.move_cursor(call.a, call.b);
      break;
    case Kind::kColor:
      target.set_color(call.a, call.b);
      break;
    case Kind::kText:
      target.print_text(call.text);
      break;
    case Kind::kNewLine:
      target.new_line();
      break;
    case Kind::kChildOutput:
      target.print_child_output(call.text);
      break;
  }
}

}  // namespace vantrel
