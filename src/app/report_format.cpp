/*
 * Turns the rows of a report into one string in the asked format. format_report picks one of four
 * writers. The text, CSV and JSON writers take their cells from row_values, which fixes the field
 * order and blanks what was not learnt; the metrics writer reads rows and blocks itself and
 * gathers samples by family before writing them. Fields are known by their position, so the names,
 * the values and the field tests have to change together. Device texts go through the escaping of
 * their format on the way out, and nothing is kept between calls.
 */
#include "app/report_format.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "run/text.h"
#include "screen/cp437.h"

namespace vantrel {

namespace {

// This count sizes both the names and the values. Too small a count does not compile, but too
// large a one leaves null name pointers at the end, and the writers build strings from those.
constexpr size_t kFields = 23;
constexpr std::array<const char*, kFields> kFieldNames = {
    "prefix", "row", "address", "rtt_ms",     "mac",       "hostname", "quality",  "signal",
    "noise",  "db",  "rx",      "tx",         "firmware",  "build",    "hardware", "snmp",
    "alien",  "new", "gone",    "scanned_at", "last_seen", "timeout",  "asked"};
// Positions in kFieldNames, counted from 0: "mac" is 4 and "snmp" is 15. The tests below also use
// them as the ends of ranges, so a field put between two of them takes on the rules of that range
// and shifts the numbers after it.
constexpr size_t kRowField = 1, kRttField = 3, kMacField = 4, kSnmpField = 15, kNewField = 17, kGoneField = 18,
                 kLastSeenField = 20, kTimeoutField = 21, kAskedField = 22;

// new and gone of a block whose alive list could not be read: unknown.
bool unknown_field(const ReportRow& r, size_t k) { return !r.history_known && (k == kNewField || k == kGoneField); }

// Fields of a gone row that hold nothing: it was not measured.
bool measured_field(size_t k) {
  // The range runs from rtt_ms (3) to snmp (15). A gone row thus keeps its prefix, address, alien,
  // new, gone and both times, which come from the lists and the state and not from a measurement.
  return k == kRowField || (k >= kRttField && k <= kSnmpField) || k == kTimeoutField || k == kAskedField;
}

// Fields that a radio's tools fill: empty when they timed out or were not run.
bool tool_field(size_t k) { return k >= kMacField && k <= kSnmpField; }

// The fields of a row that hold nothing (JSON null).
bool empty_field(const ReportRow& r, size_t k) {
  // A radio that answered the echo but whose tools timed out loses fields 4 to 15 only: its row
  // number, rtt_ms, timeout and asked stay filled. A gone row loses those as well, through the
  // first condition.
  return (r.gone && measured_field(k)) || ((r.timeout() || !r.asked()) && !r.gone && tool_field(k)) ||
         unknown_field(r, k);
}

// JSON numbers and flags, not strings.
bool literal_field(size_t k) {
  // The range from snmp (15) to gone (18) holds the four flags snmp, alien, new and gone. They can
  // go into JSON unquoted only because json_report has row_values spell them "true" and "false".
  return k == kRowField || k == kRttField || (k >= kSnmpField && k <= kGoneField) || k == kTimeoutField ||
         k == kAskedField;
}

// The texts of a row in field order; numbers and flags as `flag` spells
// them; a gone row's measured fields empty.
std::array<std::string, kFields> row_values(const ReportRow& r, const char* yes, const char* no) {
  // The order has to be that of kFieldNames. Nearly all of these are strings, so two swapped
  // entries would still compile and put values under the wrong headings.
  std::array<std::string, kFields> values = {r.prefix,
                                             std::to_string(r.row),
                                             r.radio.address,
                                             rtt_text(r.radio.rtt),
                                             r.radio.mac,
                                             r.radio.name,
                                             r.radio.quality,
                                             r.radio.signal,
                                             r.radio.noise,
                                             r.radio.db,
                                             r.radio.rx,
                                             r.radio.tx,
                                             r.radio.firmware,
                                             r.radio.build,
                                             r.radio.hardware,
                                             r.snmp() ? yes : no,
                                             r.alien ? yes : no,
                                             r.is_new ? yes : no,
                                             r.gone ? yes : no,
                                             r.scanned_at,
                                             r.last_seen,
                                             r.timeout() ? yes : no,
                                             r.asked() ? yes : no};
  for (size_t k = 0; k < kFields; ++k) {
    // Flags and numbers have a spelling even when nothing is known, such as "no" or a round trip
    // of a gone radio, so they are cleared here rather than left for each writer to hide.
    if (empty_field(r, k)) values[k].clear();
  }
  return values;
}

// Bytes from 128 up do not count as control bytes, so a UTF-8 sequence in a device text passes
// through control_glyphs unbroken.
bool is_control(unsigned char byte) { return byte < 32 || byte == 127; }

// Every byte as the table shows it.
std::string glyphs(std::string_view text) {
  // One byte gives one glyph, but a glyph may be written as several bytes. Column widths therefore
  // have to be taken from the text before this step.
  std::string out;
  for (char c : text) out += cp437_glyph(static_cast<unsigned char>(c));
  return out;
}

// Control bytes as their glyphs, every other byte as it is.
std::string control_glyphs(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (is_control(byte)) {
      out += cp437_glyph(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// The length of the valid UTF-8 sequence at text[i] and its code point; 0
// when the bytes there are not one.
size_t utf8_sequence(std::string_view text, size_t i, char32_t* code_point) {
  // Reads text[i] at once, so i must be below the size. On 0 the callers replace one byte and try
  // again at the next, so a broken sequence gives one replacement character for each of its bytes
  // that starts nothing valid.
  unsigned char b = static_cast<unsigned char>(text[i]);
  // The high bits of the first byte give the length: 0xC3 is 110xxxxx, so 2. A continuation byte
  // (0x80 to 0xBF) matches no pattern and gives 0.
  size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text is refused here, which keeps the loop below from
  // reading past the end.
  if (length == 0 || i + length > text.size()) return 0;
  char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < length; ++k) {
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits. For C3 A9 the first byte leaves 0x03, and (0x03 << 6)
    // | 0x29 gives 0xE9.
    cp = (cp << 6) | (c & 0x3F);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // kLeast is indexed by length, from 1 to 4. C0 AF decodes to 0x2F, which is below the 0x80 a
  // two-byte form must reach, so it is refused.
  if (cp < kLeast[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
  *code_point = cp;
  return length;
}

// Works in two rounds, because no line can be padded before the widest value of each column is
// known. The heading is the first line of the table and so counts towards the widths too.
std::string text_report(const std::vector<ReportRow>& rows) {
  std::vector<std::array<std::string, kFields>> table;
  std::array<std::string, kFields> heading;
  for (size_t k = 0; k < kFieldNames.size(); ++k) heading[k] = kFieldNames[k];
  table.push_back(heading);
  for (const ReportRow& r : rows) table.push_back(row_values(r, "yes", "no"));
  // Widths in cells: one per byte, as on the table's screen.
  std::array<size_t, kFields> width{};
  for (auto& line : table) {
    for (size_t k = 0; k < line.size(); ++k) {
      // The dash is put in before the width is taken, so the padding below sees the value as it
      // will be printed.
      if (line[k].empty()) line[k] = "-";
      width[k] = std::max(width[k], line[k].size());
    }
  }
  std::string out;
  for (const auto& line : table) {
    std::string text;
    for (size_t k = 0; k < line.size(); ++k) {
      bool right = k == 1 || k == 3;  // row, rtt_ms
      // The subtraction cannot wrap below zero: the width is the largest size in this column, this
      // line included, and the values have not changed since.
      std::string pad(width[k] - line[k].size(), ' ');
      if (k > 0) text += "  ";
      text += right ? pad + glyphs(line[k]) : glyphs(line[k]) + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  return out;
}

// A plain decimal number, such as a signal of -67 or a rate of 5.5.
bool is_number(std::string_view text) {
  // The text must not be empty, which spreadsheet_text checks first. "-67", "5." and "-.5" pass;
  // "-" and "." have no digit, and "1e5" and "1.2.3" hold a character that is not allowed, so they
  // fail.
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      digits = true;
    } else if (text[i] == '.' && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  return digits;
}

// A text that a spreadsheet would take for a formula (beginning with =, +,
// -, @, tab or CR) gets a leading ' so that it is shown as text; numbers
// stay numbers (OWASP's advice on CSV injection).
std::string spreadsheet_text(std::string_view text) {
  if (text.empty()) return std::string(text);
  const char first = text[0];
  const bool formula = first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
  // "-67" stays as it is, while "-67 dBm" begins like a formula and is no plain number, so it
  // becomes "'-67 dBm".
  if (!formula || is_number(text)) return std::string(text);
  return "'" + std::string(text);
}

std::string csv_report(const std::vector<ReportRow>& rows) {
  std::string out;
  for (size_t k = 0; k < kFieldNames.size(); ++k) out += (k ? "," : "") + std::string(kFieldNames[k]);
  out += "\r\n";
  for (const ReportRow& r : rows) {
    auto values = row_values(r, "true", "false");
    for (size_t k = 0; k < values.size(); ++k) {
      if (k) out += ',';
      // This has to come before control_glyphs: a leading tab or CR would by then be a glyph, and
      // the test for it would miss. csv_field comes last, so that its quotes enclose the finished
      // text, the added ' included.
      const std::string value = spreadsheet_text(values[k]);
      // A file is shown with cat as often as a terminal is written to: no
      // control byte of a device goes in either.
      out += csv_field(control_glyphs(value));
    }
    out += "\r\n";
  }
  return out;
}

std::string json_report(const std::vector<ReportRow>& rows) {
  // An empty report is still a valid JSON array.
  if (rows.empty()) return "[]\n";
  std::string out = "[\n";
  for (size_t i = 0; i < rows.size(); ++i) {
    const ReportRow& r = rows[i];
    auto values = row_values(r, "true", "false");
    out += "  {";
    for (size_t k = 0; k < values.size(); ++k) {
      if (k) out += ", ";
      out += json_string(kFieldNames[k]);
      out += ": ";
      // empty_field is asked again because an empty value alone does not mean null: a radio that
      // answered with no hostname gets "", one whose tools timed out gets null. last_seen is the
      // exception, where empty means not known.
      if (empty_field(r, k) || (k == kLastSeenField && values[k].empty())) {
        out += "null";
      } else {
        out += literal_field(k) ? values[k] : json_string(values[k]);
      }
    }
    // JSON allows no comma after the last object, so it is left out there.
    out += i + 1 < rows.size() ? "},\n" : "}\n";
  }
  return out + "]\n";
}

// A device's number text ("-67", " 85 ") as a number; nothing when it is no
// plain number (a marker text, or empty: not measured).
std::optional<double> measured_number(std::string_view text) {
  std::string t = trim_blanks(text);
  // With at most 32 characters of plain digits the result cannot overflow to infinity.
  if (t.empty() || t.size() > 32) return std::nullopt;
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  size_t digits = 0, dots = 0;
  for (size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      ++digits;
    } else if (t[k] == '.' && dots == 0) {
      ++dots;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  // strtod alone would also take "nan", "inf", hexadecimal and exponents, or stop quietly at
  // trailing text. The loop above has ruled these out by now.
  return std::strtod(t.c_str(), nullptr);
}

std::string sample_value(double value) {
  char text[40];
  // Fifteen digits hide the rounding noise of a double, so 0.3 / 1000 prints as 0.0003, and still
  // hold a present-day time in seconds with its milliseconds (13 digits). The longest result, with
  // sign, point and exponent, fits well within the buffer.
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// Seconds to the millisecond, as the clocks measure them.
double milliseconds(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// One metric family: its heading and samples, written only when it has samples.
class MetricFamily {
 public:
  MetricFamily(const char* name, const char* help) : name_(name), help_(help) {}
  // Samples are held back until write because the rows arrive radio by radio, while the exposition
  // format wants the lines of one metric together under one heading.
  void add(const std::string& labels, double value) {
    samples_ += name_ + "{" + labels + "} " + sample_value(value) + "\n";
  }
  void write(std::string& out) const {
    if (samples_.empty()) return;
    out += "# HELP " + name_ + " " + help_ + "\n# TYPE " + name_ + " gauge\n" + samples_;
  }

 private:
  std::string name_, help_, samples_;
};

// Only the value is escaped and quoted. The name goes out as given, so it has to be a valid label
// name already.
std::string label(const char* name, std::string_view value) {
  return std::string(name) + "=" + metric_label_value(value);
}

// The series of a radio's measured values, each where the mode measured it.
struct RadioValues {
  MetricFamily rtt{"vantrel_radio_rtt_seconds", "Round trip of the radio's echo reply in the last sweep."};
  MetricFamily signal{"vantrel_radio_signal_dbm", "Signal level the radio reports (modes 2 and 3)."};
  MetricFamily noise{"vantrel_radio_noise_dbm", "Noise level the radio reports (modes 2 and 3)."};
  MetricFamily quality{
      "vantrel_radio_quality_ratio",
      "Link quality the radio reports, 0 to 1 (modes 2 and 3; an answer outside 0..100 % is left out)."};
  MetricFamily snr{"vantrel_radio_snr_db", "The dB value of the radio's dB/RX/TX (mode 3)."};
  MetricFamily rx{"vantrel_radio_rx_rate_bytes_per_second",
                  "Receive rate of the radio's dB/RX/TX (mode 3), from its Mbit/s."};
  MetricFamily tx{"vantrel_radio_tx_rate_bytes_per_second",
                  "Transmit rate of the radio's dB/RX/TX (mode 3), from its Mbit/s."};

  // Kept apart from add because the round trip comes from the echo reply and not from the radio's
  // tools: it is known even when those timed out or never started.
  void add_rtt(const std::string& id, const ReportRow& r) {
    // In seconds from the time as shown ("0.3" ms), not from its float.
    rtt.add(id, std::strtod(rtt_text(r.radio.rtt).c_str(), nullptr) / 1000.0);
  }
  // A text that is no plain number gives no sample at all, so a marker or an empty field does not
  // show up as a measured 0.
  void add(const std::string& id, const ReportRow& r) {
    add_rtt(id, r);
    if (auto v = measured_number(r.radio.signal)) signal.add(id, *v);
    if (auto v = measured_number(r.radio.noise)) noise.add(id, *v);
    // An answer of "85" becomes 0.85. The range is tested on the percentage, before the division.
    if (auto v = measured_number(r.radio.quality); v && *v >= 0 && *v <= 100) quality.add(id, *v / 100.0);
    if (auto v = measured_number(r.radio.db)) snr.add(id, *v);
    // Mbit/s to bytes per second: 5.5 gives 5.5 * 1e6 / 8 = 687500. A negative rate is dropped,
    // whereas signal, noise and dB may be below zero.
    if (auto v = measured_number(r.radio.rx); v && *v >= 0) rx.add(id, *v * 1e6 / 8);
    if (auto v = measured_number(r.radio.tx); v && *v >= 0) tx.add(id, *v * 1e6 / 8);
  }
  void write(std::string& out) const {
    for (const MetricFamily* f : {&rtt, &signal, &noise, &quality, &snr, &rx, &tx}) f->write(out);
  }
};

std::string metrics_report(const std::vector<ReportRow>& rows, const std::vector<ReportBlock>& blocks,
                           const ReportRun& run) {
  // A block swept twice counts once, by its last pass: a series appears
  // once in an exposition.
  std::map<std::string, size_t> last_pass;
  // Later passes overwrite earlier ones: a prefix swept as passes 0 and 2 ends up with 2, and both
  // loops below then skip what belongs to pass 0.
  for (size_t b = 0; b < blocks.size(); ++b) last_pass[blocks[b].prefix] = b;
  const std::string site = label("site", run.site);
  MetricFamily up("vantrel_radio_up",
                  "1 when the radio answered the last sweep of its block, 0 when it answered one within --keep-gone "
                  "days and not this one.");
  MetricFamily info("vantrel_radio_info", "The radio's descriptions as it answered the last sweep; always 1.");
  MetricFamily first("vantrel_radio_first_seen_timestamp_seconds",
                     "When the radio first answered a report of the site (kept in its report state).");
  MetricFamily seen("vantrel_radio_last_seen_timestamp_seconds", "Start of the last sweep the radio answered.");
  RadioValues values;
  MetricFamily success("vantrel_block_scan_success",
                       "1 when the last scan of the block reached it, 0 when not one ping could be sent to it.");
  MetricFamily scan("vantrel_block_scan_duration_seconds", "Time the last sweep and identification of the block took.");
  MetricFamily last("vantrel_block_last_scan_timestamp_seconds", "When the last sweep of the block started.");
  MetricFamily good("vantrel_block_last_success_timestamp_seconds",
                    "When the last sweep that reached the block started (kept in the site's report state).");
  MetricFamily radios("vantrel_block_radios", "Radios that answered the last sweep of the block.");
  MetricFamily added("vantrel_block_new", "Radios of the block not in the alive list of its sweep before.");
  MetricFamily gone("vantrel_block_gone",
                    "Radios of the block seen within --keep-gone days that did not answer the last sweep.");
  MetricFamily status(
      "vantrel_report_exit_status",
      "Exit status of the report run: 0 done, 1 failed, 3 a block not reached, 4 radios or input skipped.");
  MetricFamily written("vantrel_report_timestamp_seconds", "When the report run wrote these metrics.");
  MetricFamily timed_out("vantrel_radio_tool_timeout",
                         "1 when one of the radio's tools passed its deadline (--tool-timeout) and was ended.");
  MetricFamily not_asked("vantrel_block_radios_not_asked",
                         "Radios of the block whose tools could not be started (the system was short of processes, "
                         "descriptors or terminals).");

  for (const ReportRow& r : rows) {
    // The index test comes first so that rows given without blocks are kept: with no blocks, not
    // even index 0 is in range. Otherwise the row's prefix has to be spelt exactly as its block's,
    // since that text is the key.
    if (r.block < blocks.size() && last_pass[r.prefix] != r.block) continue;
    const std::string id = site + "," + label("prefix", r.prefix) + "," + label("address", r.radio.address);
    // Added before gone rows are left, as they are the ones that carry the 0. The two times that
    // follow hold for gone radios too.
    up.add(id, r.gone ? 0 : 1);
    // 0 stands for not known, and exporting it would claim a radio first seen in 1970.
    if (r.first_seen_at > 0) first.add(id, milliseconds(r.first_seen_at));
    if (r.last_seen_at > 0) seen.add(id, milliseconds(r.last_seen_at));
    if (r.gone) continue;
    // A radio whose tools kept their deadline has no series here, rather than one of 0.
    if (r.timeout()) timed_out.add(id, 1);
    if (r.timeout() || !r.asked()) {  // nothing of its tools is known: the round trip alone
      values.add_rtt(id, r);
      continue;
    }
    info.add(id + "," + label("firmware", r.radio.firmware) + "," + label("build", r.radio.build) + "," +
                 label("hardware", r.radio.hardware) + "," + label("mac", r.radio.mac) + "," +
                 label("hostname", r.radio.name),
             1);
    values.add(id, r);
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    const ReportBlock& block = blocks[b];
    if (last_pass[block.prefix] != b) continue;
    const std::string id = site + "," + label("prefix", block.prefix);
    // The block series down to the last success are written for an unreached block as well, so
    // that a failed scan shows as 0 and does not just vanish.
    success.add(id, block.reached ? 1 : 0);
    scan.add(id, milliseconds(block.scan_seconds));
    last.add(id, milliseconds(block.started_at));
    if (block.last_success_at > 0) good.add(id, milliseconds(block.last_success_at));
    if (!block.reached) continue;  // nothing was learnt of its radios
    radios.add(id, block.radios);
    if (block.history_known) {  // unknown without the block's alive list
      added.add(id, block.new_radios);
      gone.add(id, block.gone_radios);
    }
    not_asked.add(id, block.not_asked);
  }
  // With neither blocks nor rows no family has a sample, and the whole result is an empty string.
  if (!blocks.empty() || !rows.empty()) {
    status.add(site, run.exit_status);
    written.add(site, milliseconds(run.finished_at));
  }
  std::string out;
  for (const MetricFamily* f : {&up, &info, &first, &seen}) f->write(out);
  values.write(out);
  for (const MetricFamily* f :
       {&timed_out, &success, &scan, &last, &good, &radios, &added, &gone, &not_asked, &status, &written}) {
    f->write(out);
  }
  return out;
}

}  // namespace

std::string metric_label_value(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = utf8_sequence(text, i, &cp);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // not UTF-8: the replacement character
      // Only one byte is passed over, so valid text after a bad byte survives: FF 41 gives the
      // replacement character and then "A".
      ++i;
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp < 0x20 || cp == 0x7F) {
      // The cast loses nothing, as the condition lets through only code points below 0x80.
      out += cp437_glyph(static_cast<unsigned char>(cp));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = utf8_sequence(text, i, &cp);
    if (length == 0) {
      out += "\\ufffd";  // not UTF-8: the replacement character
      ++i;
      continue;
    }
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(cp));
      out += escape;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string csv_field(std::string_view text) {
  // Some readers trim blanks at the ends of an unquoted field, so these ask for quotes as well.
  bool quote = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char c : text) {
    if (c == '"' || c == ',' || is_control(static_cast<unsigned char>(c))) quote = true;
  }
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the field is doubled: 5" dish, north becomes "5"" dish, north".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string format_report(const std::vector<ReportRow>& rows, const std::vector<ReportBlock>& blocks,
                          ReportFormat format, bool to_terminal, const ReportRun& run) {
  (void)to_terminal;  // every destination gets the same bytes
  // Only the openmetrics writer uses the blocks and the run; the other three work from the rows
  // alone.
  switch (format) {
    case ReportFormat::kText:
      return text_report(rows);
    case ReportFormat::kCsv:
      return csv_report(rows);
    case ReportFormat::kJson:
      return json_report(rows);
    case ReportFormat::kOpenMetrics:
      return metrics_report(rows, blocks, run);
  }
  // Reached only when `format` holds none of the four values.
  return "";
}

// With the openmetrics format this form gives the radio series but none for blocks, and the run's
// figures and site label take their defaults.
std::string format_report(const std::vector<ReportRow>& rows, ReportFormat format, bool to_terminal) {
  return format_report(rows, {}, format, to_terminal);
}

}  // namespace vantrel
