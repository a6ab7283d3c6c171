// The command line: an address for the console, or one of the options.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

enum class RunAction {
  kConsole,  // the full-screen tool, with the address text (may be empty)
  kReport,   // --report: passes without a terminal, the CPE list on stdout
  kHelp,     // -h, --help: usage on stdout, status 0
  kVersion,  // -V, --version: version on stdout, status 0
  kUsageError,  // usage on stderr, status 2; nothing is swept or written
};

enum class ReportFormat { kText, kCsv, kJson };

inline constexpr int kMaxJobs = 64;
// Radios asked at once when --jobs is not given: one at a time on the
// console, where the operator follows each tool's output; many in report
// mode, which only prints the result.
inline constexpr int kConsoleJobs = 1;
inline constexpr int kReportJobs = 16;

struct Options {
  RunAction action = RunAction::kConsole;
  // Console: the words of the command line that are not options, joined by
  // one blank and trimmed (the address text, neither split nor validated).
  std::string address_text;
  // Report: every address given, in order.
  std::vector<std::string> report_addresses;
  int report_mode = 1;                             // --mode 1|2|3
  ReportFormat report_format = ReportFormat::kText;  // --format text|csv|json
  // --jobs N (1..kMaxJobs); 0 when not given: the caller's default.
  int jobs = 0;
  // With kUsageError: what was wrong, one line without "vantrel: ".
  std::string error;
};

// --jobs, or the default of the action.
int jobs_for(const Options& options);

// Reads argv[1..argc-1]. An address never begins with "-": every argument
// that does is an option, and one not known here is a usage error. Option
// values may follow as the next argument or after "=" ("--mode=2").
Options parse_options(int argc, const char* const* argv);

// The usage text printed by --help and, after the error line, on stderr.
extern const char kUsageText[];
extern const char kVersionText[];

}  // namespace vantrel
