// Input decoding: the bytes terminals send for keys and the mouse, turned
// into the console's event texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "screen/mouse_report.h"

namespace vantrel {

// How long a partial sequence waits for the rest before it is taken as it
// stands (a lone ESC is then the Escape key). Once more than the ESC has come,
// the rest of the sequence is surely on its way: it may wait longer, so a
// busy machine does not split one key into several.
inline constexpr int kEscapeTimeMs = 25;
inline constexpr int kSequenceTimeMs = 250;

struct DecodedInput {
  enum Kind {
    kPartial,  // the beginning of a sequence: wait for more bytes
    kKey,      // key holds the event text
    kMouse,    // mouse holds the report
    kNothing,  // bytes that mean nothing to the tool (unknown sequence)
  };
  Kind kind = kPartial;
  size_t length = 0;  // bytes taken (not for kPartial)
  std::string key;
  MouseReport mouse;
};

// Decodes the input at the front of bytes (not empty). A character typed
// as UTF-8 is the code page 437 byte that shows it. An ESC followed by a
// byte that continues no sequence of the table (ESC x, ESC Enter, ESC ESC,
// ESC and the next key's sequence) is Escape, and the byte after it begins
// the next key. With timed_out (no more bytes came within kEscapeTimeMs)
// nothing is partial: a lone ESC is Escape.
DecodedInput decode_input(std::string_view bytes, bool timed_out);

// The table recogniser for one escape sequence in its plain form (modifier
// parameters removed): the event text, or "" when the sequence is no key of
// the table.
std::string lookup_key_sequence(std::string_view plain);

}  // namespace vantrel
