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
//   gone      true for a device of that list that did not answer this
//             sweep; its row, rtt_ms, the texts and snmp are then empty
//             (JSON null): nothing of it was measured
//   scanned_at  when the block's sweep started, ISO 8601 with the offset
//             from UTC ("2024-05-01T02:15:00+02:00")
//   last_seen when the radio last answered, as scanned_at: this sweep's
//             start for a radio that answered, the site's report state's
//             for a gone one; empty (JSON null) when not known
//   timeout   true when one of the radio's tools passed its deadline
//             (--tool-timeout) and was ended
//   asked     false when the radio's tools could not be started at all (the
//             system was short of processes, descriptors or terminals, tried
//             again for a minute); the report names it on stderr
//   For a radio that timed out or was not asked, mac to snmp are empty (JSON
//   null): nothing of them was learnt. A gone row has timeout and asked
//   empty too (JSON null).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "run/session.h"
#include "run/text.h"

namespace vantrel {

struct ReportRow {
  std::string prefix;
  int row = 0;
  // The radio's row of the CPE list as the table draws it, record and all
  // (address, rtt_ms = rtt, hostname = name, the texts, snmp_ok, how its
  // tools went); a gone row has its address alone.
  CpeRow radio;
  bool snmp() const { return radio.snmp_ok == 1; }
  bool timeout() const { return radio.timed_out != 0; }
  bool asked() const { return radio.not_asked.empty(); }  // radio.not_asked says why not
  bool alien = false, is_new = false, gone = false;
  std::string scanned_at;
  std::string last_seen;
  // False when the block's alive list could not be read: new and gone are
  // unknown (null in JSON, empty in CSV and text).
  bool history_known = true;
  size_t block = 0;  // which of the report's blocks (passes) it belongs to
  // Seconds since 1970 from the site's report state (0: not known): when
  // the radio first answered a report, and when it last did.
  double first_seen_at = 0, last_seen_at = 0;
};

// One block of the report, for the per-block figures of openmetrics.
struct ReportBlock {
  std::string prefix;       // "192.0.2.0/24"
  std::string address;      // the address given for it
  double started_at = 0;    // the sweep's start, seconds since 1970
  double scan_seconds = 0;  // sweep and identification
  int radios = 0, new_radios = 0, gone_radios = 0;
  // False when not one echo request could be sent to the block (no route):
  // it has no rows, and `failure` says why.
  bool reached = true;
  std::string failure;
  // The start of the block's last sweep that reached it, this one or one
  // kept in the site's report state (0: not known).
  double last_success_at = 0;
  // False when its alive list could not be read (new and gone unknown).
  bool history_known = true;
  // The inputs its pass skipped, one line each, and the alive list's save
  // when it failed: said on stderr, status 4.
  std::vector<std::string> skipped;
  int timed_out = 0, not_asked = 0;  // radios whose tool timed out, radios not asked
};

// What the openmetrics format says of the run as a whole.
struct ReportRun {
  std::string site;        // the site label of every series
  int exit_status = 0;     // the run's own exit status
  double finished_at = 0;  // when the report was written, seconds since 1970
};

// The rows in `format`. text: a heading line and aligned columns, an empty
// value shown as "-", every byte drawn as the table draws it (its CP437
// glyph), so no control byte is written. csv: a header line and one line per
// row, CR LF line ends, RFC 4180 quoting; the bytes of device texts as they
// are, except that control bytes are written as their glyphs (wherever the
// file goes: `cat` must not run them), and that a text beginning with =, +, -, @, tab or CR (which a
// spreadsheet would evaluate) gets a leading ' (plain numbers stay numbers). json: one array of objects, one per line;
// texts are UTF-8 with every control character escaped and each byte that is not part of valid UTF-8 replaced by
// U+FFFD. openmetrics: the Prometheus text exposition format (# HELP, # TYPE, one gauge sample a line), as
// node_exporter's textfile collector reads it. Every series has the label site (`run.site`). Per radio, identified by
// {site, prefix, address}: vantrel_radio_up (0 for a gone one), its first
// and last seen times where known and, where measured, its round trip,
// signal, noise, quality (as a ratio 0..1, an answer outside 0..100 % left
// out), dB and RX/TX rates; its descriptions ride on vantrel_radio_info
// alone, so that an upgrade changes no other series. Per block: whether its
// scan succeeded (also for a block that could not be reached), its scan's
// duration and start, its last successful scan and, when reached, its
// counts. Per run: its exit status and when it was written. A block given
// twice counts once (its last pass). Label values are UTF-8 with \, " and
// line feed escaped, other control bytes shown as their glyphs and bytes
// that are not UTF-8 replaced by U+FFFD.
std::string format_report(const std::vector<ReportRow>& rows, const std::vector<ReportBlock>& blocks,
                          ReportFormat format, bool to_terminal, const ReportRun& run = {});
std::string format_report(const std::vector<ReportRow>& rows, ReportFormat format, bool to_terminal);

// A label value of the openmetrics format, quotes included.
std::string metric_label_value(std::string_view text);

// A JSON string literal of `text`, quotes included.
std::string json_string(std::string_view text);

// One CSV field, quoted when it must be.
std::string csv_field(std::string_view text);

}  // namespace vantrel
