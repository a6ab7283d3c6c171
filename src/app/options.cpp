#include "app/options.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/text.h"

namespace vantrel {

const char kVersionText[] = "vantrel 0.99t\n";

const char kUsageText[] =
    "Usage: vantrel [ADDRESS]\n"
    "       vantrel --report ADDRESS... [--mode 1|2|3] [--format FORMAT] [--output FILE]\n"
    "               [--output-mode MODE] [--jobs N] [--blocks N] [--site NAME] [--keep-gone DAYS]\n"
    "               [--tool-timeout SECONDS] [--snmp library|snmpwalk]\n"
    "       vantrel -h | --help | -V | --version\n"
    "\n"
    "Pings every host of the /24 block of ADDRESS (for example 10.42.23.1 for\n"
    "10.42.23.0/24), identifies the radios that answer with snmpwalk and the\n"
    "vendor's starutil, and shows them in a full-screen table worked with the\n"
    "function keys and the mouse. Without ADDRESS it asks for one.\n"
    "\n"
    "  --report     no terminal: run one pass for each ADDRESS and print the\n"
    "               radios found on standard output\n"
    "  --mode N     with --report: 1 Firmware (default), 2 Management, 3 Extended\n"
    "  --format F   with --report: text (default), csv, json or openmetrics\n"
    "               (Prometheus metrics, for node_exporter's textfile collector)\n"
    "  --output F   with --report: write the report to file F (replaced whole)\n"
    "  --output-mode MODE  the octal mode of that file (default 0644)\n"
    "  --jobs N     ask up to N radios at once (1 to 16256; default 1; with\n"
    "               --report as many as the machine has room for, shared by\n"
    "               the blocks asked at once)\n"
    "  --blocks N   with --report: sweep and ask up to N blocks at once (1 to 64;\n"
    "               default every block given, at most 64)\n"
    "  --site NAME  with --report: the site label of the openmetrics series\n"
    "               (default: the working folder's name)\n"
    "  --keep-gone DAYS  with --report: a radio that stopped answering is\n"
    "               reported as gone for DAYS days after it last answered\n"
    "               (0 to 3650, default 7; 0: in the next run only)\n"
    "  --tool-timeout S  with --report: end a tool that runs longer than S\n"
    "               seconds (default 120); its radio is reported as timed out\n"
    "  --snmp HOW   with --report: ask SNMP through the library inside vantrel\n"
    "               (library, the default) or by running snmpwalk (snmpwalk)\n"
    "  -h, --help   this text\n"
    "  -V, --version\n"
    "\n"
    "Run it in a site's working directory: vantrel.ini (community, password),\n"
    "network/, firmware/, scripts/ and tmp/ are read there.\n"
    "Sending pings needs root or the cap_net_raw capability. F1 in the table\n"
    "shows readme.txt, F10 opens it in a viewer; see also vantrel(1).\n";

namespace {

// A whole number from 0 to `max` in plain digits, else -1.
int whole_number(std::string_view text, int max) {
  if (text.empty() || text.size() > 9) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= max ? value : -1;
}

// A whole number from 1 to `max` written in plain digits, no more of them
// than `max` has, else -1.
int small_number(std::string_view text, int max) {
  int value = text.size() > std::to_string(max).size() ? -1 : whole_number(text, max);
  return value >= 1 ? value : -1;
}

// A whole number of seconds from 1 to `max`, plain digits, else -1.
int seconds_value(std::string_view text, int max) {
  int value = text.size() > 6 ? -1 : whole_number(text, max);
  return value >= 1 ? value : -1;
}

// An octal file mode of up to four digits (0644, 640) that lets no user but
// the owner and the group write; -1 otherwise.
int output_mode(std::string_view text) {
  if (text.empty() || text.size() > 4) return -1;
  int mode = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return -1;
    mode = mode * 8 + (c - '0');
  }
  return mode > 0777 || (mode & 02) != 0 ? -1 : mode;
}

Options only(RunAction action, std::string error = "") {
  Options options;
  options.action = action;
  options.error = std::move(error);
  return options;
}

Options usage_error(std::string error) { return only(RunAction::kUsageError, std::move(error)); }

// A decimal number 0..255 without sign or blanks; leading zeros are refused,
// since other tools read them as octal.
bool is_octet(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= 255;
}

}  // namespace

bool is_dotted_ipv4(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    size_t dot = text.find('.');
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    if (!is_octet(text.substr(0, dot))) return false;
    text = part < 3 ? text.substr(dot + 1) : std::string_view();
  }
  return true;
}

bool is_site_name(std::string_view text) {
  if (text.empty() || text.size() > kMaxSiteName) return false;
  for (char c : text) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string report_site_name(const Options& options, const std::string& cwd) {
  if (!options.site.empty()) return options.site;
  std::string path = cwd;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.empty() ? "/" : base;
}

std::string usage_error_text(const std::string& error) { return "vantrel: " + error + "\nTry 'vantrel --help'.\n"; }

int jobs_for(const Options& options) {
  if (options.jobs > 0) return options.jobs;
  return options.action == RunAction::kReport ? kReportJobs : kConsoleJobs;
}

int blocks_for(const Options& options) {
  int given = static_cast<int>(options.report_addresses.size());
  int blocks = options.blocks > 0 ? options.blocks : kMaxBlocks;
  return std::max(1, std::min(blocks, given));
}

namespace {

// What the walk over the command line gathers before the action is known.
struct Parsed {
  Options options;
  // The arguments that are not options, in order (and the ADDRESS of --report=ADDRESS).
  std::vector<std::string> words;
  bool report = false;
  bool output_mode_given = false;
  // --help, --version: answered as soon as met, whatever follows.
  std::optional<RunAction> at_once;
};

// The value an option row is given: after "=" ("--mode=2") or as the next argument.
enum class Takes {
  kNothing,      // a flag; "--help=x" is an unknown option
  kValue,        // the next argument (whatever it is), or the text after "="
  kEqualsValue,  // a flag that may carry a value after "=" only (--report=ADDRESS)
};

// One option of the command line. `store` checks the value and keeps it;
// false for a bad one, which is told as `error` (and what was gathered so far
// is dropped). An option that only means something with --report names
// itself (or the option it serves) in `report_only`; of several given without
// --report, the one of the lowest `rank` is told, of equal rank the first.
struct OptionRow {
  std::string_view name;
  std::string_view short_name;  // "-h" for --help; "" for none (never matched: a name is at least "-")
  Takes takes;
  bool (*store)(std::string_view value, Parsed& parsed);
  const char* error;
  const char* report_only;
  int rank;
};

constexpr OptionRow kOptionRows[] = {
    {"--help", "-h", Takes::kNothing,
     [](std::string_view, Parsed& p) {
       p.at_once = RunAction::kHelp;
       return true;
     },
     "", nullptr, 0},
    {"--version", "-V", Takes::kNothing,
     [](std::string_view, Parsed& p) {
       p.at_once = RunAction::kVersion;
       return true;
     },
     "", nullptr, 0},
    {"--report", "", Takes::kEqualsValue,
     [](std::string_view value, Parsed& p) {
       p.report = true;
       // An empty or blank address is dropped with the other words anyway.
       if (!value.empty()) p.words.emplace_back(value);
       return true;
     },
     "", nullptr, 0},
    {"--mode", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.report_mode = small_number(value, 3);
       return p.options.report_mode > 0;
     },
     "--mode takes 1, 2 or 3", "--mode", 1},
    {"--format", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       constexpr std::pair<std::string_view, ReportFormat> kFormats[] = {{"text", ReportFormat::kText},
                                                                         {"csv", ReportFormat::kCsv},
                                                                         {"json", ReportFormat::kJson},
                                                                         {"openmetrics", ReportFormat::kOpenMetrics}};
       for (const auto& [name, format] : kFormats) {
         if (value != name) continue;
         p.options.report_format = format;
         return true;
       }
       return false;
     },
     "--format takes text, csv, json or openmetrics", "--format", 2},
    {"--output", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.report_output = std::string(value);
       return !value.empty();
     },
     "--output needs a file name", "--output", 3},
    {"--output-mode", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.output_mode = output_mode(value);
       p.output_mode_given = true;
       return p.options.output_mode >= 0;
     },
     "--output-mode takes an octal mode such as 0644, without write for every user", "--output", 3},
    {"--blocks", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.blocks = small_number(value, kMaxBlocks);
       return p.options.blocks > 0;
     },
     "--blocks takes a number from 1 to 64", "--blocks", 4},
    {"--site", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.site = std::string(value);
       return is_site_name(value);
     },
     "--site takes a name of 1 to 64 letters, digits, '_', '.' or '-'", "--site", 5},
    {"--keep-gone", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.keep_gone_days = whole_number(value, kMaxKeepGoneDays);
       return p.options.keep_gone_days >= 0;
     },
     "--keep-gone takes a number of days from 0 to 3650", "--keep-gone", 5},
    {"--tool-timeout", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.tool_timeout = seconds_value(value, kMaxToolTimeout);
       return p.options.tool_timeout > 0;
     },
     "--tool-timeout takes a number of seconds from 1 to 86400", "--tool-timeout", 5},
    {"--jobs", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       p.options.jobs = small_number(value, kMaxJobs);
       return p.options.jobs > 0;
     },
     "--jobs takes a number from 1 to 16256", nullptr, 0},
    {"--snmp", "", Takes::kValue,
     [](std::string_view value, Parsed& p) {
       if (value == "library") {
         p.options.snmp = SnmpPath::kLibrary;
       } else if (value == "snmpwalk") {
         p.options.snmp = SnmpPath::kSnmpwalk;
       } else {
         return false;
       }
       return true;
     },
     "--snmp takes library or snmpwalk", "--snmp", 5},
};

// An option argument and the value after its "=", if any: "--mode=2" is
// --mode with 2. Only long options carry one ("-h=1" is a name of its own).
struct OptionArgument {
  std::string_view name;
  std::optional<std::string_view> value;
};

OptionArgument split_option(std::string_view arg) {
  size_t eq = arg.find('=');
  if (arg.rfind("--", 0) != 0 || eq == std::string_view::npos) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// True when `row` is to be told rather than `told` of "... goes with --report".
bool told_before(const OptionRow& row, const OptionRow* told) {
  return row.report_only != nullptr && (told == nullptr || row.rank < told->rank);
}

const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& row : kOptionRows) {
    if (row.name == name || row.short_name == name) return &row;
  }
  return nullptr;
}

// The report's addresses, each a dotted IPv4 address, refused before
// anything is swept or written: a text that is no address would sweep
// nonsense and leave an alive list named after it.
Options finish_report(Parsed& parsed) {
  Options& options = parsed.options;
  options.action = RunAction::kReport;
  for (std::string& word : parsed.words) {
    std::string address = trim_blanks(word);
    if (!address.empty()) options.report_addresses.push_back(std::move(address));
  }
  if (options.report_addresses.empty()) return usage_error("--report needs an address");
  if (parsed.output_mode_given && options.report_output.empty()) return usage_error("--output-mode goes with --output");
  for (const std::string& address : options.report_addresses) {
    if (!is_dotted_ipv4(address)) {
      Options bad = usage_error("'" + address + "' is not a dotted IPv4 address (such as 10.42.23.1)");
      bad.report_format = options.report_format;
      bad.report_output = options.report_output;
      bad.report_addresses = {address};
      return bad;
    }
  }
  return std::move(options);
}

// The console's address text: the words joined by one blank, trimmed.
Options finish_console(Parsed& parsed) {
  std::string text;
  for (size_t i = 0; i < parsed.words.size(); ++i) {
    if (i > 0) text += ' ';
    text += parsed.words[i];
  }
  parsed.options.address_text = trim_blanks(text);
  return std::move(parsed.options);
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
  Parsed parsed;
  const OptionRow* report_only = nullptr;  // the option told when --report is missing
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      parsed.words.emplace_back(arg);
      continue;
    }
    auto [name, value] = split_option(arg);
    const OptionRow* row = find_option(name);
    if (row == nullptr || (row->takes == Takes::kNothing && value)) {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
    if (row->takes == Takes::kValue && !value) {
      if (i + 1 >= argc) return usage_error(std::string(name) + " needs a value");
      value = argv[++i];
    }
    if (!row->store(value.value_or(""), parsed)) return usage_error(row->error);
    if (parsed.at_once) return only(*parsed.at_once);
    if (told_before(*row, report_only)) report_only = row;
  }
  if (parsed.report) return finish_report(parsed);
  if (report_only != nullptr) return usage_error(std::string(report_only->report_only) + " goes with --report");
  return finish_console(parsed);
}

}  // namespace vantrel
