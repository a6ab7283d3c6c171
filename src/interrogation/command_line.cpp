#include "interrogation/command_line.h"

namespace vantrel {

namespace {
bool is_literal(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-' || c == '/' || c == ':' || c == '@' || c == '+' || c == ',' || c == '%';
}
}  // namespace

std::string shell_value(std::string_view value) {
  bool literal = true;
  for (char c : value) literal = literal && is_literal(c);
  if (literal) return std::string(value);
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\0') continue;  // no argument can carry it: it would end the line
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

std::string putty_command(std::string_view password, std::string_view address) {
  // Without a password there is no -pw: given an empty one, PuTTY would
  // take the next word, the host, for it. PuTTY then asks for it.
  if (password.empty()) return "putty.exe admin@" + shell_value(address);
  return "putty.exe -pw " + shell_value(password) + " admin@" + shell_value(address);
}

}  // namespace vantrel
