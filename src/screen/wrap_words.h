// Word wrapping for the notices drawn in a window of a given width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The words of `text` (runs of non-blanks) on lines of at most `width`
// characters, one blank between words; a word longer than that stands on a
// line of its own.
std::vector<std::string> wrap_words(std::string_view text, size_t width);

}  // namespace vantrel
