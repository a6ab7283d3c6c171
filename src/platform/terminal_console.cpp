#include "platform/terminal_console.h"

#include <unistd.h>

// Placeholder until the terminal console lands.
namespace vantrel {

TerminalConsole::TerminalConsole() = default;
TerminalConsole::~TerminalConsole() = default;
void TerminalConsole::restore() {}
void TerminalConsole::set_screen_size(int, int) {}
void TerminalConsole::set_title(std::string_view) {}
void TerminalConsole::set_cursor_size(int) {}
void TerminalConsole::set_mouse_input(bool) {}
void TerminalConsole::clear_screen() {}
void TerminalConsole::move_cursor(int, int) {}
void TerminalConsole::set_color(int, int) {}
void TerminalConsole::print_text(std::string_view text) {
  ssize_t n = ::write(1, text.data(), text.size());
  (void)n;
}
void TerminalConsole::new_line() { print_text("\n"); }
void TerminalConsole::write_stdout(std::string_view text, bool line_end) {
  print_text(text);
  if (line_end) new_line();
}
std::string TerminalConsole::wait_event() {
  char c = 0;
  if (::read(0, &c, 1) != 1) return "\x1b";
  return std::string(1, c);
}
void TerminalConsole::flush() {}
void TerminalConsole::suspend_for_child() {}
void TerminalConsole::resume_after_child() {}

}  // namespace vantrel
