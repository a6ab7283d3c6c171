// An in-memory 115x45 console for tests: the screen the terminal draws from,
// and scripted key and mouse events.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/screen.h"

namespace vantrel::testing {

// Thrown by wait_event when the script has no events left: it ends the flow
// under test.
struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("no scripted events left") {}
};

using Cell = ScreenCell;

class MemoryConsole : public Screen, public ConsoleInput, private ScreenView {
 public:
  MemoryConsole();

  std::string wait_event() override;
  // Drops the events pushed with push_typed_ahead.
  void discard_input() override { typed_ahead_.clear(); }
  int mouse_row() const override { return mouse_row_; }
  int mouse_column() const override { return mouse_column_; }

  // Script.
  void push_event(std::string event) { events_.push_back(std::move(event)); }
  void push_key(char c) { push_event(key_event(c)); }
  void push_scan(unsigned char code) { push_event(scan_event(code)); }
  void push_mouse(int kind, int button, int row, int column);
  // An event that had arrived before the flow drew what it is now showing:
  // read before every pushed event, unless discard_input drops it first.
  void push_typed_ahead(std::string event) { typed_ahead_.push_back(std::move(event)); }
  // Types a line: each character, then Enter.
  void type_line(std::string_view line);
  size_t events_left() const { return events_.size(); }

  // Inspection.
  const Cell& cell(int row, int column) const { return screen().cell(row, column); }
  std::string row_text(int row) const;  // all 115 characters
  std::string text_at(int row, int column, int length) const;
  std::string screen_text() const;  // rows joined by '\n', trailing blanks cut
  // Every text passed to print_text / write_stdout since the last clear, in
  // order, with "\n" for each line end: the stream the operator saw.
  const std::string& transcript() const { return transcript_; }
  void clear_transcript() { transcript_.clear(); }
  // The screen (as screen_text) at each call of wait_event, in order: what
  // the operator had before them while the program waited.
  const std::vector<std::string>& screens_at_waits() const { return screens_at_waits_; }
  int clears() const { return clears_; }

 private:
  // What the screen tells its view.
  void cleared() override { ++clears_; }
  void printed(std::string_view text) override { transcript_.append(text); }
  void line_ended(bool) override { transcript_.push_back('\n'); }
  void flushed() override { ++flushes_; }

  int mouse_row_ = 0, mouse_column_ = 0;
  std::deque<std::string> events_;
  std::deque<std::string> typed_ahead_;
  std::deque<std::pair<int, int>> mouse_positions_;
  std::string transcript_;
  std::vector<std::string> screens_at_waits_;
  int clears_ = 0;
  int flushes_ = 0;
};

}  // namespace vantrel::testing
