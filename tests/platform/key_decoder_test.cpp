#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "screen/console.h"

namespace vantrel {
namespace {

// Decodes bytes that all arrived at once (timed_out after the last one, as
// wait_event does) into the event texts they give.
std::vector<std::string> decode_all(std::string_view bytes) {
  std::vector<std::string> events;
  bool timed_out = false;
  while (!bytes.empty()) {
    DecodedInput d = decode_input(bytes, timed_out);
    if (d.kind == DecodedInput::kPartial) {
      timed_out = true;
      continue;
    }
    if (d.kind == DecodedInput::kKey) events.push_back(d.key);
    if (d.kind == DecodedInput::kMouse) events.push_back("mouse");
    bytes.remove_prefix(d.length);
  }
  return events;
}

struct KeyCase {
  const char* terminal;
  std::string bytes;
  std::string event;
};

std::string scan(unsigned char code) { return scan_event(code); }

// Real sequences, as each terminal sends them for the key named.
const KeyCase kKeyCases[] = {
    {"xterm F1", "\x1bOP", scan(kScanF1)},
    {"xterm F2", "\x1bOQ", scan(kScanF2)},
    {"xterm F4", "\x1bOS", scan(kScanF4)},
    {"xterm F5", "\x1b[15~", scan(kScanF5)},
    {"xterm Shift+F5", "\x1b[15;2~", scan(kScanF5)},
    {"xterm F6", "\x1b[17~", scan(kScanF6)},
    {"xterm Ctrl+F7", "\x1b[18;5~", scan(kScanF7)},
    {"xterm F8", "\x1b[19~", scan(kScanF8)},
    {"xterm Alt+F9", "\x1b[20;3~", scan(kScanF9)},
    {"xterm Ctrl+Shift+F10", "\x1b[21;6~", scan(kScanF10)},
    {"xterm F11", "\x1b[23~", scan(kScanF11)},
    {"xterm F12", "\x1b[24~", scan(kScanF12)},
    {"xterm Shift+F1", "\x1b[1;2P", scan(kScanF1)},
    {"xterm Ctrl+F3", "\x1b[1;5R", scan(kScanF3)},
    {"xterm Page Up", "\x1b[5~", scan(kScanPageUp)},
    {"xterm Ctrl+Page Down", "\x1b[6;5~", scan(kScanPageDown)},
    {"xterm Up", "\x1b[A", scan(kScanUp)},
    {"xterm Down, application mode", "\x1bOB", scan(kScanDown)},
    {"xterm Ctrl+Left", "\x1b[1;5D", scan(kScanLeft)},
    {"xterm Right", "\x1b[C", scan(kScanRight)},
    {"xterm Home", "\x1b[H", scan(kScanHome)},
    {"xterm End, application mode", "\x1bOF", scan(kScanEnd)},
    {"xterm Shift+End", "\x1b[1;2F", scan(kScanEnd)},
    {"xterm Insert", "\x1b[2~", scan(kScanInsert)},
    {"xterm Delete", "\x1b[3~", scan(kScanDelete)},
    {"VTE Ctrl+Page Up", "\x1b[5;5~", scan(kScanPageUp)},
    {"VTE Home, application mode", "\x1bOH", scan(kScanHome)},
    {"old VTE Shift+F1", "\x1bO1;2P", scan(kScanF1)},
    {"old konsole Shift+F2", "\x1bO2Q", scan(kScanF2)},
    {"konsole Shift+F10", "\x1b[21;2~", scan(kScanF10)},
    {"tmux Home", "\x1b[1~", scan(kScanHome)},
    {"tmux End", "\x1b[4~", scan(kScanEnd)},
    {"tmux Shift+F9", "\x1b[20;2~", scan(kScanF9)},
    {"GNU screen F3", "\x1bOR", scan(kScanF3)},
    {"GNU screen Page Down", "\x1b[6~", scan(kScanPageDown)},
    {"PuTTY ESC[n~ F1", "\x1b[11~", scan(kScanF1)},
    {"PuTTY ESC[n~ F4", "\x1b[14~", scan(kScanF4)},
    {"PuTTY ESC[n~ Shift+F5", "\x1b[28~", scan(kScanF5)},
    {"PuTTY ESC[n~ Shift+F7", "\x1b[31~", scan(kScanF7)},
    {"PuTTY ESC[n~ Shift+F8", "\x1b[32~", scan(kScanF8)},
    {"PuTTY ESC[n~ Shift+F9", "\x1b[33~", scan(kScanF9)},
    {"PuTTY ESC[n~ Shift+F10", "\x1b[34~", scan(kScanF10)},
    {"PuTTY Ctrl+Left", "\x1b[D", scan(kScanLeft)},
    {"PuTTY Linux F1", "\x1b[[A", scan(kScanF1)},
    {"PuTTY Linux F5", "\x1b[[E", scan(kScanF5)},
    {"PuTTY VT100+ F5", "\x1bOT", scan(kScanF5)},
    {"PuTTY VT100+ F7", "\x1bOV", scan(kScanF7)},
    {"PuTTY VT100+ F8", "\x1bOW", scan(kScanF8)},
    {"PuTTY VT100+ F9", "\x1bOX", scan(kScanF9)},
    {"PuTTY VT100+ F10", "\x1bOY", scan(kScanF10)},
    {"PuTTY VT100+ F11", "\x1bOZ", scan(kScanF11)},
    {"PuTTY VT100+ F12", "\x1bO[", scan(kScanF12)},
    {"PuTTY SCO F4", "\x1b[P", scan(kScanF4)},
    {"PuTTY SCO F5", "\x1b[Q", scan(kScanF5)},
    {"PuTTY SCO F7", "\x1b[S", scan(kScanF7)},
    {"PuTTY SCO F8", "\x1b[T", scan(kScanF8)},
    {"PuTTY SCO F9", "\x1b[U", scan(kScanF9)},
    {"PuTTY SCO F10", "\x1b[V", scan(kScanF10)},
    {"PuTTY SCO Page Up", "\x1b[I", scan(kScanPageUp)},
    {"PuTTY SCO Page Down", "\x1b[G", scan(kScanPageDown)},
    {"PuTTY rxvt End", "\x1bOw", scan(kScanEnd)},
    {"rxvt Ctrl+F5", "\x1b[15^", scan(kScanF5)},
    {"rxvt Shift+Insert", "\x1b[2$", scan(kScanInsert)},
    {"rxvt Shift+Up", "\x1b[a", scan(kScanUp)},
    {"rxvt Ctrl+Down", "\x1bOb", scan(kScanDown)},
    {"Linux console F1", "\x1b[[A", scan(kScanF1)},
    {"Linux console F5", "\x1b[[E", scan(kScanF5)},
    {"Linux console F7", "\x1b[18~", scan(kScanF7)},
    {"Linux console Shift+F5", "\x1b[28~", scan(kScanF5)},
    {"Linux console Page Up", "\x1b[5~", scan(kScanPageUp)},
    {"Enter", "\r", "\r"},
    {"Enter as line feed", "\n", "\n"},
    {"Backspace", "\x7f", "\x7f"},
    {"Ctrl+H", "\x08", "\x08"},
    {"Ctrl+A", "\x01", "\x01"},
    {"a letter", "q", "q"},
    {"e acute typed as UTF-8", "\xc3\xa9", "\x82"},
    {"pound sign typed as UTF-8", "\xc2\xa3", "\x9c"},
    {"a box line typed as UTF-8", "\xe2\x94\x82", "\xb3"},
    {"keypad 0, application mode", "\x1bOp", "0"},
    {"keypad Enter, application mode", "\x1bOM", "\r"},
};

TEST(KeyDecoder, RealSequencesOfEachTerminal) {
  for (const KeyCase& c : kKeyCases) {
    DecodedInput d = decode_input(c.bytes, false);
    EXPECT_EQ(d.kind, DecodedInput::kKey) << c.terminal;
    EXPECT_EQ(d.length, c.bytes.size()) << c.terminal;
    EXPECT_EQ(d.key, c.event) << c.terminal;
  }
}

TEST(KeyDecoder, EveryBeginningOfASequenceWaitsForTheRest) {
  // A sequence split across reads: each piece before the last is partial,
  // so nothing is taken for Escape while the rest is on its way.
  for (const KeyCase& c : kKeyCases) {
    for (size_t n = 1; n < c.bytes.size(); ++n) {
      EXPECT_EQ(decode_input(c.bytes.substr(0, n), false).kind, DecodedInput::kPartial)
          << c.terminal << " first " << n << " bytes";
    }
  }
}

TEST(KeyDecoder, LoneEscapeAfterTheTimeOut) {
  EXPECT_EQ(decode_input("\x1b", false).kind, DecodedInput::kPartial);
  DecodedInput d = decode_input("\x1b", true);
  EXPECT_EQ(d.kind, DecodedInput::kKey);
  EXPECT_EQ(d.key, "\x1b");
  EXPECT_EQ(d.length, 1u);
  // A sequence cut short and never finished is dropped, never an Escape.
  EXPECT_EQ(decode_all("\x1b[15;"), (std::vector<std::string>{}));
  // PuTTY SCO's F1 is the beginning of an X10 mouse report until the time-out.
  EXPECT_EQ(decode_input("\x1b[M", false).kind, DecodedInput::kPartial);
  EXPECT_EQ(decode_input("\x1b[M", true).key, scan(kScanF1));
}

// Reads as they come from the terminal; `pause` after a read: no more
// bytes came within the time-out before the next one (as wait_event sees it).
struct Read {
  std::string bytes;
  bool pause;
};

std::vector<std::string> decode_reads(const std::vector<Read>& reads) {
  std::vector<std::string> events;
  std::string pending;
  for (const Read& read : reads) {
    pending += read.bytes;
    for (;;) {
      if (pending.empty()) break;
      DecodedInput d = decode_input(pending, false);
      if (d.kind == DecodedInput::kPartial) {
        if (!read.pause) break;  // the next read brings the rest
        d = decode_input(pending, true);
      }
      if (d.kind == DecodedInput::kKey) events.push_back(d.key);
      if (d.kind == DecodedInput::kMouse) events.push_back("mouse");
      pending.erase(0, d.length);
    }
  }
  return events;
}

TEST(KeyDecoder, EscapeIsNeverLost) {
  const std::string esc = "\x1b";
  struct Case {
    const char* what;
    std::vector<Read> reads;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      // GNU screen holds a lone ESC until the next key, then sends both.
      {"ESC x in one read", {{"\x1bx", true}}, {esc, "x"}},
      {"ESC Enter in one read", {{"\x1b\r", true}}, {esc, "\r"}},
      {"ESC 0 in one read",
       {{"\x1b"
         "0",
         true}},
       {esc, "0"}},
      {"ESC Backspace", {{"\x1b\x7f", true}}, {esc, "\x7f"}},
      {"ESC and a UTF-8 character", {{"\x1b\xc3\xa9", true}}, {esc, "\x82"}},
      {"Escape twice in one read", {{"\x1b\x1b", true}}, {esc, esc}},
      {"ESC then F8's sequence", {{"\x1b\x1b[19~", true}}, {esc, scan(kScanF8)}},
      {"ESC then PuTTY VT100+ F8", {{"\x1b\x1bOW", true}}, {esc, scan(kScanF8)}},
      {"ESC then the Linux console's F5", {{"\x1b\x1b[[E", true}}, {esc, scan(kScanF5)}},
      {"ESC then a mouse move", {{"\x1b\x1b[<35;3;4M", true}}, {esc, "mouse"}},
      {"ESC then O typed", {{"\x1bO", true}}, {esc, "O"}},
      {"ESC then [ typed", {{"\x1b[", true}}, {esc, "["}},
      {"ESC O then Enter", {{"\x1bO\r", true}}, {esc, "O", "\r"}},
      {"ESC [ then Enter", {{"\x1b[\r", true}}, {esc, "[", "\r"}},
      {"typed ahead: F5, Esc, Enter", {{"\x1b[15~\x1b\r", true}}, {scan(kScanF5), esc, "\r"}},
      {"Esc Enter 0, as screen sends them", {{"\x1b\r", false}, {"0", true}}, {esc, "\r", "0"}},
      // Split reads: a sequence whose rest comes before the time-out is one key.
      {"F8 split after ESC", {{"\x1b", false}, {"[19~", true}}, {scan(kScanF8)}},
      {"F8 in three reads", {{"\x1b[", false}, {"1", false}, {"9~", true}}, {scan(kScanF8)}},
      {"F1 split after ESC O", {{"\x1bO", false}, {"P", true}}, {scan(kScanF1)}},
      // A lone ESC that waited its time-out is Escape; what follows is new.
      {"lone ESC, then x", {{"\x1b", true}, {"x", true}}, {esc, "x"}},
      {"lone ESC, then F8", {{"\x1b", true}, {"\x1b[19~", true}}, {esc, scan(kScanF8)}},
      {"x ESC in one read, time-out", {{"x\x1b", true}}, {"x", esc}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_reads(c.reads), c.events) << c.what;
}

TEST(KeyDecoder, SeveralKeysInOneRead) {
  EXPECT_EQ(
      decode_all("ab\x1b[15~\x1bOP\x1b[[E\x1b[6;2~\r"),
      (std::vector<std::string>{"a", "b", scan(kScanF5), scan(kScanF1), scan(kScanF5), scan(kScanPageDown), "\r"}));
  // Unknown sequences (a device attributes answer, an unused key) are dropped
  // whole; the keys around them stay.
  EXPECT_EQ(decode_all("x\x1b[?62;22c\x1b[99~\x1b[Zy"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(decode_all("\x1b[<0;5;9M1"), (std::vector<std::string>{"mouse", "1"}));
  // Characters the code page has no glyph for, and broken UTF-8, give nothing.
  EXPECT_EQ(decode_all("\xe2\x82\xacz\xc3(\x80"), (std::vector<std::string>{"z", "(", "\x80"}));
}

struct MouseCase {
  const char* what;
  std::string bytes;
  MouseParse result;
  MouseReport report;
};

TEST(MouseReports, SgrAndX10) {
  const MouseCase cases[] = {
      {"SGR left press", "\x1b[<0;12;7M", MouseParse::kReport, {0, 7, 12, false}},
      {"SGR left release", "\x1b[<0;12;7m", MouseParse::kReport, {0, 7, 12, true}},
      {"SGR right press", "\x1b[<2;115;45M", MouseParse::kReport, {2, 45, 115, false}},
      {"SGR move, no button", "\x1b[<35;3;4M", MouseParse::kReport, {35, 4, 3, false}},
      {"SGR cut short", "\x1b[<0;12", MouseParse::kPartial, {}},
      {"SGR missing row", "\x1b[<0;12M", MouseParse::kInvalid, {}},
      {"SGR junk", "\x1b[<0;x", MouseParse::kInvalid, {}},
      {"X10 left press",
       std::string("\x1b[M") + char(32) + char(32 + 12) + char(32 + 7),
       MouseParse::kReport,
       {0, 7, 12, false}},
      {"X10 release", std::string("\x1b[M") + char(32 + 3) + char(33) + char(33), MouseParse::kReport, {3, 1, 1, true}},
      {"X10 cut short", "\x1b[M ", MouseParse::kPartial, {}},
      {"a key", "\x1b[15~", MouseParse::kNotMouse, {}},
  };
  for (const MouseCase& c : cases) {
    MouseReport r;
    size_t length = 0;
    MouseParse result = parse_mouse_report(c.bytes, &r, &length);
    EXPECT_EQ(result, c.result) << c.what;
    if (result == MouseParse::kReport) {
      EXPECT_EQ(length, c.bytes.size()) << c.what;
      EXPECT_EQ(r.code, c.report.code) << c.what;
      EXPECT_EQ(r.row, c.report.row) << c.what;
      EXPECT_EQ(r.column, c.report.column) << c.what;
      EXPECT_EQ(r.release, c.report.release) << c.what;
    }
  }
}

TEST(MouseReports, EventsPressesMovesAndDoubleClicks) {
  const std::string left = mouse_event(kMousePress, kButtonLeft);
  const std::string right = mouse_event(kMousePress, kButtonRight);
  const std::string twice = mouse_event(kMouseDoubleClick, kButtonLeft);
  const std::string move = mouse_event(kMouseMove, kButtonNone);
  struct Step {
    MouseReport report;
    int64_t ms;
    std::string event;
  };
  const Step steps[] = {
      {{0, 5, 9, false}, 1000, left},       {{0, 5, 9, true}, 1050, ""},     // release
      {{35, 5, 10, false}, 1100, move},                                      // move, no button
      {{0, 5, 9, false}, 1300, twice},                                       // same cell within 400 ms
      {{0, 5, 9, false}, 1400, left},                                        // after a double click: a press again
      {{0, 5, 9, false}, 1801, left},                                        // 401 ms later: too slow
      {{0, 6, 9, false}, 1900, left},                                        // another cell
      {{32, 6, 12, false}, 1950, move},                                      // drag with the left button
      {{1, 6, 9, false}, 2000, ""},                                          // middle button
      {{64, 6, 9, false}, 2010, ""},                                         // wheel up
      {{65, 6, 9, false}, 2020, ""},                                         // wheel down
      {{2, 6, 9, false}, 2030, right},      {{0, 6, 9, false}, 2040, left},  // the right press broke the pair
      {{4 + 16, 6, 9, false}, 2100, twice},                                  // Shift+Ctrl do not change it
      {{2, 6, 9, false}, 2200, right},      {{2, 6, 9, false}, 2300, mouse_event(kMouseDoubleClick, kButtonRight)},
  };
  MouseEvents events;
  for (const Step& s : steps) {
    EXPECT_EQ(events.interpret(s.report, s.ms), s.event) << "at " << s.ms;
  }
}

TEST(KeyDecoder, ArbitraryBytesNeverStickOrOverrun) {
  // Byte strings weighted towards the bytes sequences are made of.
  std::mt19937 random(20240611);
  const std::string alphabet = "\x1b\x1b\x1b[[O<M;;0123456789~^$mRPA\x7f\x80\xff\x01 ";
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    size_t size = 1 + random() % 40;
    for (size_t i = 0; i < size; ++i) {
      bytes += (random() % 4 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    }
    std::string_view rest = bytes;
    size_t steps = 0;
    while (!rest.empty()) {
      ASSERT_LE(++steps, bytes.size()) << "no progress";
      DecodedInput d = decode_input(rest, false);
      if (d.kind == DecodedInput::kPartial) d = decode_input(rest, true);
      ASSERT_NE(d.kind, DecodedInput::kPartial);
      ASSERT_GE(d.length, 1u);
      ASSERT_LE(d.length, rest.size());
      rest.remove_prefix(d.length);
    }
  }
}

}  // namespace
}  // namespace vantrel
