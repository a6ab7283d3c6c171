// A console that drops the screen output, so a benchmark measures the step's
// own work: the report mode's console (no progress line), counting the bytes
// that would have reached the screen and answering Enter to every wait.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/report_console.h"

namespace vantrel {

class NullConsole : public ReportConsole {
 public:
  void print_text(std::string_view text) override {
    bytes += text.size();
    ReportConsole::print_text(text);
  }
  std::string wait_event() override { return key_event('\r'); }

  size_t bytes = 0;  // what would have reached the screen
};

}  // namespace vantrel
