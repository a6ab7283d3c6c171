#include "screen/key_decoder.h"

#include "screen/console.h"
#include "screen/cp437.h"

namespace vantrel {

namespace {

constexpr char kEsc = '\x1b';
// Longer than any key or report a terminal sends: the rest is dropped.
constexpr size_t kMaxSequence = 32;

struct KeyRow {
  std::string_view bytes;  // plain form: modifier parameters removed
  unsigned char scan;
};

// Every key sequence the tool knows, in its plain form. Shift, Ctrl and Alt
// give the same scan code: "ESC [ 15 ; 5 ~" is looked up as "ESC [ 15 ~",
// "ESC [ 1 ; 2 P" as "ESC O P", and Alt's ESC prefix is dropped first.
constexpr KeyRow kKeyTable[] = {
    // F1-F4 of xterm, VTE, konsole, tmux, GNU screen, PuTTY Xterm R6 / VT100+.
    {"\x1bOP", kScanF1},
    {"\x1bOQ", kScanF2},
    {"\x1bOR", kScanF3},
    {"\x1bOS", kScanF4},
    // PuTTY's default ESC[n~ mode, rxvt; F5 and up for nearly every terminal.
    {"\x1b[11~", kScanF1},
    {"\x1b[12~", kScanF2},
    {"\x1b[13~", kScanF3},
    {"\x1b[14~", kScanF4},
    {"\x1b[15~", kScanF5},
    {"\x1b[17~", kScanF6},
    {"\x1b[18~", kScanF7},
    {"\x1b[19~", kScanF8},
    {"\x1b[20~", kScanF9},
    {"\x1b[21~", kScanF10},
    {"\x1b[23~", kScanF11},
    {"\x1b[24~", kScanF12},
    // Shift+F3..F10 of the Linux console, PuTTY and rxvt (their F13..F20).
    {"\x1b[25~", kScanF3},
    {"\x1b[26~", kScanF4},
    {"\x1b[28~", kScanF5},
    {"\x1b[29~", kScanF6},
    {"\x1b[31~", kScanF7},
    {"\x1b[32~", kScanF8},
    {"\x1b[33~", kScanF9},
    {"\x1b[34~", kScanF10},
    // The Linux console and PuTTY's Linux mode: F1-F5.
    {"\x1b[[A", kScanF1},
    {"\x1b[[B", kScanF2},
    {"\x1b[[C", kScanF3},
    {"\x1b[[D", kScanF4},
    {"\x1b[[E", kScanF5},
    // PuTTY VT100+: F5-F12.
    {"\x1bOT", kScanF5},
    {"\x1bOU", kScanF6},
    {"\x1bOV", kScanF7},
    {"\x1bOW", kScanF8},
    {"\x1bOX", kScanF9},
    {"\x1bOY", kScanF10},
    {"\x1bOZ", kScanF11},
    {"\x1bO[", kScanF12},
    // PuTTY SCO: F1-F12 (ESC [ M alone; with three more bytes it is a mouse
    // report) and its Page Up, Page Down and Insert.
    {"\x1b[M", kScanF1},
    {"\x1b[N", kScanF2},
    {"\x1b[O", kScanF3},
    {"\x1b[P", kScanF4},
    {"\x1b[Q", kScanF5},
    {"\x1b[R", kScanF6},
    {"\x1b[S", kScanF7},
    {"\x1b[T", kScanF8},
    {"\x1b[U", kScanF9},
    {"\x1b[V", kScanF10},
    {"\x1b[W", kScanF11},
    {"\x1b[X", kScanF12},
    {"\x1b[I", kScanPageUp},
    {"\x1b[G", kScanPageDown},
    {"\x1b[L", kScanInsert},
    // Arrows, Home and End: normal and application cursor mode.
    {"\x1b[A", kScanUp},
    {"\x1b[B", kScanDown},
    {"\x1b[C", kScanRight},
    {"\x1b[D", kScanLeft},
    {"\x1bOA", kScanUp},
    {"\x1bOB", kScanDown},
    {"\x1bOC", kScanRight},
    {"\x1bOD", kScanLeft},
    {"\x1b[H", kScanHome},
    {"\x1b[F", kScanEnd},
    {"\x1bOH", kScanHome},
    {"\x1bOF", kScanEnd},
    // rxvt: Shift and Ctrl with the arrows; PuTTY's rxvt End.
    {"\x1b[a", kScanUp},
    {"\x1b[b", kScanDown},
    {"\x1b[c", kScanRight},
    {"\x1b[d", kScanLeft},
    {"\x1bOa", kScanUp},
    {"\x1bOb", kScanDown},
    {"\x1bOc", kScanRight},
    {"\x1bOd", kScanLeft},
    {"\x1bOw", kScanEnd},
    // The editing keys of the VT220 keyboard (tmux, screen, PuTTY, Linux, rxvt).
    {"\x1b[1~", kScanHome},
    {"\x1b[2~", kScanInsert},
    {"\x1b[3~", kScanDelete},
    {"\x1b[4~", kScanEnd},
    {"\x1b[5~", kScanPageUp},
    {"\x1b[6~", kScanPageDown},
    {"\x1b[7~", kScanHome},
    {"\x1b[8~", kScanEnd},
};

struct KeypadRow {
  char final;  // ESC O final
  char ch;
};

// The numeric keypad in application mode (a terminal left in it by another
// program): the characters printed on its keys.
constexpr KeypadRow kKeypadTable[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'p', '0'}, {'q', '1'},
    {'r', '2'},  {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='},
};

bool is_parameter(char c) { return c >= 0x30 && c <= 0x3f; }
bool is_intermediate(char c) { return c >= 0x20 && c <= 0x2f; }
bool is_final(char c) { return c >= 0x40 && c <= 0x7e; }

DecodedInput partial() { return DecodedInput{}; }

DecodedInput key(std::string text, size_t length) {
  DecodedInput d;
  d.kind = DecodedInput::kKey;
  d.key = std::move(text);
  d.length = length;
  return d;
}

// The ESC at the front alone: the Escape key. The bytes after it are keys
// of their own, decoded next.
DecodedInput escape_key() { return key(std::string(1, kEsc), 1); }

DecodedInput nothing(size_t length) {
  DecodedInput d;
  d.kind = DecodedInput::kNothing;
  d.length = length;
  return d;
}

// A whole sequence of length bytes: the key of its plain form, or nothing.
DecodedInput table_key(std::string_view plain, size_t length) {
  std::string event = lookup_key_sequence(plain);
  return event.empty() ? nothing(length) : key(std::move(event), length);
}

// Plain form of CSI params final: the modifier parameter dropped.
std::string plain_csi(std::string_view params, char final) {
  std::string plain = "\x1b[";
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    // "n ; modifiers ~", and rxvt's ^ $ @ for Ctrl, Shift, both.
    plain += params.substr(0, params.find(';'));
    plain += '~';
    return plain;
  }
  if (params.empty()) return plain + final;
  if (params.size() > 2 && params.substr(0, 2) == "1;") {
    // xterm's "1 ; modifiers X" is the application form of X.
    return std::string("\x1bO") + final;
  }
  plain += params;
  return plain + final;
}

// bytes begins with ESC [ or ESC O.
DecodedInput decode_sequence(std::string_view bytes, bool timed_out) {
  // Escape, then "[" or "O" typed, and nothing more came.
  if (bytes.size() == 2) return timed_out ? escape_key() : partial();
  if (bytes[1] == 'O') {
    size_t i = 2;
    while (i < bytes.size() && i < kMaxSequence && is_parameter(bytes[i])) ++i;
    if (i >= kMaxSequence) return nothing(i);
    if (i == bytes.size()) return timed_out ? nothing(i) : partial();
    if (i == 2) {
      // ESC O and a byte that ends no sequence of ours: Escape, then "O".
      std::string plain = std::string("\x1bO") + bytes[2];
      if (!lookup_key_sequence(plain).empty()) return table_key(plain, 3);
      for (const KeypadRow& row : kKeypadTable) {
        if (row.final == bytes[2]) return key(std::string(1, row.ch), 3);
      }
      return escape_key();
    }
    if (!is_final(bytes[i])) return nothing(i);
    return table_key(std::string("\x1bO") + bytes[i], i + 1);
  }

  MouseReport report;
  size_t length = 0;
  switch (parse_mouse_report(bytes, &report, &length)) {
    case MouseParse::kReport: {
      DecodedInput d;
      d.kind = DecodedInput::kMouse;
      d.mouse = report;
      d.length = length;
      return d;
    }
    case MouseParse::kInvalid:
      return nothing(length);
    case MouseParse::kPartial:
      if (!timed_out) return partial();
      // ESC [ M with nothing after it is PuTTY SCO's F1.
      if (bytes == "\x1b[M") return table_key(bytes, 3);
      return nothing(bytes.size());
    case MouseParse::kNotMouse:
      break;
  }

  if (bytes[2] == '[') {  // the Linux console's F1-F5
    if (bytes.size() < 4) return timed_out ? nothing(bytes.size()) : partial();
    return table_key(bytes.substr(0, 4), 4);
  }
  size_t i = 2;
  while (i < bytes.size() && i < kMaxSequence) {
    char c = bytes[i];
    if (is_final(c) || c == '$') {
      std::string_view params = bytes.substr(2, i - 2);
      for (char p : params) {
        if (!is_parameter(p)) return nothing(i + 1);  // intermediates: no key
      }
      return table_key(plain_csi(params, c), i + 1);
    }
    if (!is_parameter(c) && !is_intermediate(c)) {
      // ESC [ and a byte no sequence has there (Enter, another ESC):
      // Escape, then "[" and that key.
      return i == 2 ? escape_key() : nothing(i);
    }
    ++i;
  }
  if (i >= kMaxSequence) return nothing(i);
  return timed_out ? nothing(bytes.size()) : partial();
}

// A character typed as UTF-8 (bytes[0] is 0xC0 or more): the code page
// byte that shows it; characters the code page lacks are dropped.
DecodedInput decode_utf8(std::string_view bytes, bool timed_out) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  char32_t code_point = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return timed_out ? nothing(i) : partial();
    auto c = static_cast<unsigned char>(bytes[i]);
    if ((c & 0xC0) != 0x80) return nothing(i);
    code_point = (code_point << 6) | (c & 0x3F);
  }
  int byte = cp437_byte(code_point);
  return byte < 0 ? nothing(length) : key(std::string(1, static_cast<char>(byte)), length);
}

}  // namespace

std::string lookup_key_sequence(std::string_view plain) {
  for (const KeyRow& row : kKeyTable) {
    if (row.bytes == plain) return scan_event(row.scan);
  }
  return "";
}

DecodedInput decode_input(std::string_view bytes, bool timed_out) {
  if (bytes.empty()) return partial();
  if (static_cast<unsigned char>(bytes[0]) >= 0xC0) return decode_utf8(bytes, timed_out);
  if (bytes[0] != kEsc) return key(std::string(1, bytes[0]), 1);
  if (bytes.size() == 1) return timed_out ? escape_key() : partial();
  char next = bytes[1];
  if (next == '[' || next == 'O') return decode_sequence(bytes, timed_out);
  // ESC and a byte that begins no sequence: the Escape key, then that key.
  // GNU screen holds a lone ESC until the next key and sends both at once,
  // and keys typed while the tool is busy arrive together: Escape is never
  // taken for an Alt prefix and lost. (Alt+key thus gives Escape and the
  // key; Alt does not change the tool's keys.)
  return escape_key();
}

}  // namespace vantrel
