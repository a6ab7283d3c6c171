// Values inserted into command lines for /bin/sh.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// A value as it goes into a command line: as it is when it holds only
// characters the shell takes literally (the empty value included, so an empty
// password leaves two adjacent blanks); otherwise single-quoted, so it reaches
// the tool as one argument and can start nothing else. A NUL, which no
// argument can carry, is left out.
std::string shell_value(std::string_view value);

// The terminal window on a device: "putty.exe -pw " + password + " admin@" +
// address; with an empty password "putty.exe admin@" + address (PuTTY asks).
std::string putty_command(std::string_view password, std::string_view address);

}  // namespace vantrel
