// The command line: an address for the console, or one of the options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

enum class RunAction {
  kConsole,     // the full-screen tool, with the address text (may be empty)
  kReport,      // --report: passes without a terminal, the CPE list on stdout
  kHelp,        // -h, --help: usage on stdout, status 0
  kVersion,     // -V, --version: version on stdout, status 0
  kUsageError,  // one line and a hint on stderr, status 2; nothing is swept or written
};

// openmetrics: the Prometheus text exposition format, as node_exporter's
// textfile collector reads it.
enum class ReportFormat { kText, kCsv, kJson, kOpenMetrics };

// Blocks a report sweeps and asks at once (--blocks N, 1..kMaxBlocks); by
// default every block given, up to kMaxBlocks.
inline constexpr int kMaxBlocks = 64;
// --jobs N: at most a slot for every radio of every block asked at once.
inline constexpr int kMaxJobs = kMaxBlocks * 254;
// Radios asked at once when --jobs is not given: one at a time on the
// console, where the operator follows each tool's output; in report mode,
// which only prints the result, as many as the machine has room for
// (kReportJobs is then cut to the free terminals, descriptors, processes
// and memory), shared by all the blocks being asked.
inline constexpr int kConsoleJobs = 1;
inline constexpr int kReportJobs = kMaxJobs;

// How a report asks SNMP (--snmp): inside the process, through Net-SNMP's
// library (the default), or by running snmpwalk for every walk. The console
// always runs snmpwalk.
enum class SnmpPath { kLibrary, kSnmpwalk };
// --keep-gone DAYS: 7 by default, at most kMaxKeepGoneDays.
inline constexpr int kDefaultKeepGoneDays = 7;
inline constexpr int kMaxKeepGoneDays = 3650;
// --site NAME: 1..kMaxSiteName of A-Z a-z 0-9 _ . -
inline constexpr size_t kMaxSiteName = 64;
// How long one tool of a report may run (--tool-timeout SECONDS): past it
// the tool is ended and its radio's row says so.
inline constexpr int kReportToolTimeout = 120;
inline constexpr int kMaxToolTimeout = 86400;

struct Options {
  RunAction action = RunAction::kConsole;
  // Console: the words of the command line that are not options, joined by
  // one blank and trimmed (the address text, neither split nor validated).
  std::string address_text;
  // Report: every address given, in order.
  std::vector<std::string> report_addresses;
  int report_mode = 1;                               // --mode 1|2|3
  ReportFormat report_format = ReportFormat::kText;  // --format text|csv|json|openmetrics
  // --output FILE: the report replaces FILE whole (a temporary file in its
  // folder, then a rename) instead of going to standard output.
  std::string report_output;
  // --output-mode MODE: the octal mode the --output file is made with; it
  // is the operator's, whatever owned the file it replaces.
  int output_mode = 0644;
  // --jobs N (1..kMaxJobs); 0 when not given: the action's default.
  int jobs = 0;
  // --blocks N (1..kMaxBlocks); 0 when not given: every block, up to kMaxBlocks.
  int blocks = 0;
  // --site NAME: the site label of the metrics; "" when not given: the
  // working folder's base name (report_site_name).
  std::string site;
  // --keep-gone DAYS: how long a radio that stopped answering is still
  // reported, as gone, from the site's report state (0: in one run only).
  int keep_gone_days = kDefaultKeepGoneDays;
  // --tool-timeout SECONDS (1..kMaxToolTimeout), report mode only.
  int tool_timeout = kReportToolTimeout;
  // --snmp library|snmpwalk, report mode only.
  SnmpPath snmp = SnmpPath::kLibrary;
  // With kUsageError: what was wrong, one line without "vantrel: ".
  std::string error;
};

// --jobs, or the default of the action.
int jobs_for(const Options& options);

// The blocks of a report run side by side: --blocks, or every address given,
// at most kMaxBlocks (and never more than there are addresses).
int blocks_for(const Options& options);

// Reads argv[1..argc-1]. An address never begins with "-": every argument
// that does is an option, and one not known here is a usage error. Option
// values may follow as the next argument or after "=" ("--mode=2",
// "--report=10.42.23.1"). Every address of --report must be a dotted IPv4
// address (four numbers 0..255).
Options parse_options(int argc, const char* const* argv);

// True for a site name --site takes: 1..kMaxSiteName of A-Z a-z 0-9 _ . -
bool is_site_name(std::string_view text);

// The site label: --site, else the base name of the working folder `cwd`
// ("/" for the root).
std::string report_site_name(const Options& options, const std::string& cwd);

// True for a dotted IPv4 address: four decimal numbers 0..255 joined by ".".
bool is_dotted_ipv4(std::string_view text);

// What a usage error prints on stderr: "vantrel: ERROR" and the hint.
std::string usage_error_text(const std::string& error);

// The usage text printed by --help.
extern const char kUsageText[];
extern const char kVersionText[];

}  // namespace vantrel
