#include "run/text.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vantrel {

std::string number_text(double value, int significant) {
  char buffer[64];
  if (value == 0) value = 0;  // no "-0"
  if (std::isnan(value)) return " 0";
  std::snprintf(buffer, sizeof buffer, "%.*g", significant, value);
  std::string digits = buffer;
  if (digits[0] == '-') return digits;
  return " " + digits;
}

void print_number(Console& console, double n) { console.print_text(number_text(n) + " "); }

std::string right_align(std::string_view text, int width) {
  if (width <= 0) return {};
  size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

std::string first_field(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i < line.size() && line[i] == '"') {
    size_t end = line.find('"', i + 1);
    if (end == std::string_view::npos) return std::string(line.substr(i + 1));
    return std::string(line.substr(i + 1, end - i - 1));
  }
  size_t end = line.find(',', i);
  std::string_view field = line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return std::string(field);
}

double leading_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  size_t int_digits = i - digits_start;
  size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    size_t j = i + 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    frac_digits = j - i - 1;
    if (frac_digits > 0 || int_digits > 0) i = j;
  }
  if (int_digits == 0 && frac_digits == 0) return 0;
  std::string number(text.substr(start, i - start));
  return std::strtod(number.c_str(), nullptr);
}

int16_t round_to_int16(double value) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(value);  // the default rounding mode: halves to even
  if (r > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (r < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(r);
}

int16_t answer_number(std::string_view line) { return round_to_int16(leading_number(first_field(line))); }

std::string print_zone_padding(size_t written) { return std::string(14 - written % 14, ' '); }

std::string trim_blanks(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string rtt_text(float rtt_ms) { return trim_blanks(number_text(rtt_ms)); }

void hold_notice(Platform& platform, int color, std::string_view text) {
  Console& console = platform.console;
  int colour = console.foreground();
  console.set_color(color);
  console.print_text(text);
  console.new_line();
  console.print_text(" Any Key to Continue...");
  notice_drawn(console, platform.input);
  if (platform.input.attended()) wait_key_or_click(platform.input);
  console.new_line();
  console.set_color(colour);
}

}  // namespace vantrel
