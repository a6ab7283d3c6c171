// Text helpers shared by every screen and parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "screen/console.h"

namespace vantrel {

inline constexpr int kSingleDigits = 7;   // 32-bit values
inline constexpr int kDoubleDigits = 15;  // 64-bit values

// Decimal text of a number: one blank in front when not negative, "-"
// otherwise, no trailing blank, at most `significant` significant digits; a
// whole number has no decimal point, a fraction below 1 a leading zero.
std::string number_text(double value, int significant = kSingleDigits);
// A round-trip time as the table's PING column and the report show it: 7
// significant digits, no blanks ("12", "0.3").
std::string rtt_text(float rtt_ms);

// A notice that stays until the operator has read it: `text` in `color` on
// a line of its own, then " Any Key to Continue..." and a key; the colour
// is put back.
void hold_notice(Platform& platform, int color, std::string_view text);

// print_text of the number text and one trailing blank.
void print_number(Console& console, double n);

// `text` right-aligned in `width`: blank-filled on the left, a longer text
// keeping its first `width` characters.
std::string right_align(std::string_view text, int width);

// The first comma-separated field of an operator's answer: leading blanks
// skipped; a field that begins with a double quote is the text up to the next
// one; otherwise the text up to the first comma, trailing blanks removed.
std::string first_field(std::string_view line);

// The leading numeric part (optional sign, digits, optional fraction) after
// leading blanks, tabs and line feeds; 0 when there is none.
double leading_number(std::string_view text);

// Nearest whole number, halves to the even neighbour, saturated to int16.
int16_t round_to_int16(double value);

// The number an operator typed: first field, leading number, rounded.
int16_t answer_number(std::string_view line);

// Blanks that pad a line of `written` characters to the next 14-column
// print zone (1 to 14 of them).
std::string print_zone_padding(size_t written);

std::string trim_blanks(std::string_view text);

bool contains(std::string_view text, std::string_view part);
bool starts_with(std::string_view text, std::string_view prefix);

}  // namespace vantrel
