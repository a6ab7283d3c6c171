// A console that shows the screen nowhere, so a benchmark measures the
// step's own work: the report mode's screen, counting the bytes that would
// have reached the terminal, and answering Enter to every wait.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "screen/console.h"
#include "screen/screen.h"

namespace vantrel {

class NullConsole : public Screen, public ConsoleInput {
 public:
  void print_text(std::string_view text) override {
    bytes += text.size();
    Screen::print_text(text);
  }
  std::string wait_event() override { return key_event('\r'); }
  int mouse_row() const override { return 0; }
  int mouse_column() const override { return 0; }

  size_t bytes = 0;  // what would have reached the screen
};

}  // namespace vantrel
