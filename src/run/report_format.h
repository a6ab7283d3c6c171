// The CPE list of the report mode as text, CSV or JSON.
//
// Every row carries these fields, named as in the JSON objects and the CSV
// header (the names stay as they are):
//   prefix    the /24 block, "192.0.2.0/24"
//   row       the row number in that block's table, from 1
//   address   the device's address
//   rtt_ms    round trip of its echo reply in ms (a number; 0.1 steps below 1)
//   mac, hostname, quality, signal, noise, db, rx, tx, firmware, build,
//   hardware  the texts the table shows under MAC ADDRESS, HOSTNAME, Q%,
//             SIG, NSE, dB, RX, TX, Firmware, Build and Hardware, whole
//   snmp      true when the device answered the SNMP description query
//   alien     true when its address is in network/Aliens.dat
//   new       true when it was not in the alive list the block's previous
//             sweep left (every device is new when there is none)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/options.h"

namespace vantrel {

struct ReportRow {
  std::string prefix;
  int row = 0;
  std::string address;
  float rtt_ms = 0;
  std::string mac, hostname, quality, signal, noise, db, rx, tx, firmware, build, hardware;
  bool snmp = false, alien = false, is_new = false;
};

// The rows in `format`. text: a heading line and aligned columns, an empty
// value shown as "-", every byte drawn as the table draws it (its CP437
// glyph), so no control byte is written. csv: a header line and one line per
// row, CR LF line ends, RFC 4180 quoting; the bytes of device texts as they
// are, except that on a terminal (`to_terminal`) control bytes are shown as
// their glyphs, and that a text beginning with =, +, -, @, tab or CR (which a
// spreadsheet would evaluate) gets a leading ' (plain numbers stay numbers). json: one array of objects, one per line; texts are UTF-8
// with every control character escaped and each byte that is not part of
// valid UTF-8 replaced by U+FFFD.
std::string format_report(const std::vector<ReportRow>& rows, ReportFormat format, bool to_terminal);

// The round trip as the table's PING column shows it, without blanks: "12", "0.3".
std::string rtt_text(float rtt_ms);

// A JSON string literal of `text`, quotes included.
std::string json_string(std::string_view text);

// One CSV field, quoted when it must be.
std::string csv_field(std::string_view text);

}  // namespace vantrel
