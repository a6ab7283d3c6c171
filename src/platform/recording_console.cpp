#include "platform/recording_console.h"

#include <stdexcept>

namespace vantrel {

RecordingConsole::RecordingConsole(int foreground, int background, std::function<void()> on_record)
    : foreground_(foreground), background_(background), on_record_(std::move(on_record)) {}

void RecordingConsole::record(Kind kind, int a, int b, std::string_view text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(Call{kind, a, b, std::string(text)});
    if (kind == Kind::kColor) {
      apply_color(foreground_, background_, a, b);
    }
  }
  if (on_record_) on_record_();
}

void RecordingConsole::set_title(std::string_view title) { record(Kind::kTitle, 0, 0, title); }
void RecordingConsole::set_cursor_size(int percent) { record(Kind::kCursorSize, percent); }
void RecordingConsole::set_mouse_input(bool on) { record(Kind::kMouseInput, on ? 1 : 0); }
void RecordingConsole::clear_screen() { record(Kind::kClear); }
void RecordingConsole::move_cursor(int row, int column) { record(Kind::kMove, row, column); }
void RecordingConsole::set_color(int foreground, int background) {
  record(Kind::kColor, foreground, background);
}
void RecordingConsole::print_text(std::string_view text) { record(Kind::kText, 0, 0, text); }
void RecordingConsole::new_line() { record(Kind::kNewLine); }
void RecordingConsole::print_child_output(std::string_view bytes) {
  record(Kind::kChildOutput, 0, 0, bytes);
}

int RecordingConsole::cursor_row() const {
  throw std::logic_error("a recorded console cannot know the cursor");
}
int RecordingConsole::cursor_column() const {
  throw std::logic_error("a recorded console cannot know the cursor");
}

int RecordingConsole::foreground() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return foreground_;
}

int RecordingConsole::background() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return background_;
}

bool RecordingConsole::replay_new(Console& target) {
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drawn_ == calls_.size()) return false;
    calls.assign(calls_.begin() + static_cast<std::ptrdiff_t>(drawn_), calls_.end());
    drawn_ = calls_.size();
  }
  for (const Call& call : calls) draw(call, target);
  return true;
}

void RecordingConsole::draw(const Call& call, Console& target) {
  switch (call.kind) {
    case Kind::kTitle: target.set_title(call.text); break;
    case Kind::kCursorSize: target.set_cursor_size(call.a); break;
    case Kind::kMouseInput: target.set_mouse_input(call.a != 0); break;
    case Kind::kClear: target.clear_screen(); break;
    case Kind::kMove: target.move_cursor(call.a, call.b); break;
    case Kind::kColor: target.set_color(call.a, call.b); break;
    case Kind::kText: target.print_text(call.text); break;
    case Kind::kNewLine: target.new_line(); break;
    case Kind::kChildOutput: target.print_child_output(call.text); break;
  }
}

}  // namespace vantrel
