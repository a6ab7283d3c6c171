// The report mode: for each address the pass the console runs (settings,
// Alien list, sweep, identification and the queries of the mode), on a
// screen that is shown nowhere, with no operator, then the CPE list on
// standard output. The blocks side by side are swept in one loop.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/report_format.h"
#include "app/report_progress.h"
#include "app/report_state.h"
#include "platform/platform.h"
#include "platform/snmp/snmp_walks.h"
#include "run/session.h"

namespace vantrel {

// The report mode's input: no operator reads it, so a notice is drawn and
// not waited on, and nothing of the pass asks for a line or a key. Should a
// wait come all the same, it ends at once as Enter (waits() counts them: a
// fault to mend).
class NoInput final : public ConsoleInput {
 public:
  std::string wait_event() override;
  int mouse_row() const override { return 0; }
  int mouse_column() const override { return 0; }
  bool attended() const override { return false; }
  int waits() const;

 private:
  std::atomic<int> waits_{0};
};

// Runs one pass per address, each as a fresh start of the program would,
// and returns every block's rows in address order: the devices that
// answered and, as gone rows, those of the block's previous alive list that
// did not. `blocks`, when given, gets one entry per pass. A block to which
// not one echo could be sent (no route) has no rows, and its alive list is
// left as it was. `progress`, when given, follows the passes. `state`,
// when given, is the site's report state: each block's pass is brought into
// it (apply_report_state), which adds the gone rows it keeps. `walks`,
// when given, asks the SNMP walks; null: snmpwalk is run for each.
std::vector<ReportRow> run_report_passes(const Options& options, Platform& platform,
                                         std::vector<ReportBlock>* blocks = nullptr, ReportProgress* progress = nullptr,
                                         ReportState* state = nullptr, SnmpWalks* walks = nullptr);

// The threads of the report's one pool of chains (every block's): --jobs,
// or as many as the machine has room for (read_resource_figures), with
// `library_walks` at most kLibraryThreads unless --jobs says otherwise.
inline constexpr int kLibraryThreads = 256;
int report_slots(const Options& options, bool library_walks);

// The SNMP walks the engine may hold a socket for at once: the descriptors
// left beside the tools of `slots`, from kMinWalksInFlight to
// kMaxWalksInFlight.
inline constexpr size_t kMaxWalksInFlight = 4096;
inline constexpr long kMinWalksInFlight = 16;
size_t walks_in_flight(int slots);

// The report's row for row `r` (1..alive_count) of the CPE list: that row's
// record, the one the table draws, its block and its row number.
ReportRow report_row(const Session& session, int r);

// `seconds` since 1970 as ISO 8601 local time with the offset from UTC:
// "2024-05-01T02:15:00+02:00".
std::string iso8601_time(double seconds);

// The octets an alive-list file names; `found` says whether it could be read.
std::vector<int> read_alive_list(const std::string& path, bool* found);
// The octets the bytes of an alive list name.
std::vector<int> alive_list_octets(const std::string& bytes);

// Exit statuses of the report.
inline constexpr int kReportDone = 0;  // every block was scanned
// No ping can be sent, the SNMP library cannot start, or the report cannot be written.
inline constexpr int kReportFailed = 1;
inline constexpr int kReportUsage = 2;      // a bad command line
inline constexpr int kReportUnreached = 3;  // some block could not be reached at all
// Some radios were not asked, or an input was skipped (named on stderr).
inline constexpr int kReportIncomplete = 4;

// The whole report: passes, then the rows on `out` (or in the file of
// --output) in the asked format. Returns the exit status above; each reason
// goes to `err` as one line, and with --format json also as one line of
// JSON ({"error": ..., "address": ...}). With json on `out`, `out` holds a
// JSON array whatever happens. A folder without network/ is warned about:
// no radio can be new or gone there. `progress`, when given, follows the
// passes. With --snmp library the walks go through `walks`, or, when it is
// null, through an engine made for the run (make_library_walks); with
// --snmp snmpwalk every walk runs snmpwalk.
int run_report(const Options& options, Platform& platform, std::FILE* out, std::FILE* err,
               ReportProgress* progress = nullptr, SnmpWalks* walks = nullptr);

// Tells of a failure on `err`: "vantrel: REASON", and with json the JSON
// line; `address` is empty when the failure is not one block's.
void report_failure(const Options& options, std::FILE* err, const std::string& reason, const std::string& address);

// {"error": REASON, "address": ADDRESS} and a line end; address null when empty.
std::string json_error_line(const std::string& reason, const std::string& address);

}  // namespace vantrel
