// Code page 437: the glyph each byte of a text is drawn as, in UTF-8, so
// that every byte is one cell and no control byte reaches the terminal.
#pragma once

#include <string_view>

namespace vantrel {

// The UTF-8 text of the glyph of byte: 32..126 as themselves, 0 a blank,
// 1..31 and 127 the PC's picture glyphs, 128..255 the code page's letters,
// box and block characters.
std::string_view cp437_glyph(unsigned char byte);

// The byte whose glyph is code_point (a key typed as UTF-8 becomes the byte
// the screen shows it as), or -1 when the code page has no such glyph.
int cp437_byte(char32_t code_point);

}  // namespace vantrel
