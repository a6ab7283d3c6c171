// What the terminal named by TERM is known to do with erased and repeated
// cells, read from its compiled terminfo entry (no curses library).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

struct EraseCaps {
  // Erasing fills cells with the current background (terminfo `bce`).
  // Without it a terminal may erase to its own default background: white
  // in a light theme, or in GNU screen's default configuration.
  bool background_erase = false;
  // The ECMA-48 repeat of the last character, "ESC [ n b" (terminfo `rep`).
  bool repeat = false;
};

// The capabilities of a compiled terminfo entry (legacy or 32-bit number
// format); none for bytes that are no such entry.
EraseCaps parse_terminfo(std::string_view entry);

// The folders searched for TERM's entry, in order: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system's.
std::vector<std::string> terminfo_folders();

// The capabilities of `term`; none when it is empty, unsafe as a file name,
// or found in no folder: the console then writes plain blanks.
EraseCaps erase_caps_of(std::string_view term);

}  // namespace vantrel
