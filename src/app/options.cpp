#include "app/options.h"

#include <algorithm>
#include <string_view>

#include "run/text.h"

namespace vantrel {

const char kVersionText[] = "vantrel 0.99t\n";

const char kUsageText[] =
    "Usage: vantrel [ADDRESS]\n"
    "       vantrel --report ADDRESS... [--mode 1|2|3] [--format FORMAT] [--output FILE]\n"
    "               [--output-mode MODE] [--jobs N] [--blocks N] [--site NAME] [--keep-gone DAYS]\n"
    "               [--tool-timeout SECONDS]\n"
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
    "  --jobs N     ask up to N radios at once (1 to 256; default 1, 256 with\n"
    "               --report, shared by the blocks asked at once)\n"
    "  --blocks N   with --report: sweep and ask up to N blocks at once (1 to 16;\n"
    "               default every block given, at most 16)\n"
    "  --site NAME  with --report: the site label of the openmetrics series\n"
    "               (default: the working folder's name)\n"
    "  --keep-gone DAYS  with --report: a radio that stopped answering is\n"
    "               reported as gone for DAYS days after it last answered\n"
    "               (0 to 3650, default 7; 0: in the next run only)\n"
    "  --tool-timeout S  with --report: end a tool that runs longer than S\n"
    "               seconds (default 120); its radio is reported as timed out\n"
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

// A whole number from 1 to `max` written in plain digits, else -1.
int small_number(std::string_view text, int max) {
  int value = text.size() > 3 ? -1 : whole_number(text, max);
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

Options parse_options(int argc, const char* const* argv) {
  Options options;
  bool report = false, mode_given = false, format_given = false, output_given = false, blocks_given = false;
  const char* report_only = nullptr;  // the first option given that goes with --report
  bool output_mode_given = false;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg.empty() || arg[0] != '-') {
      words.emplace_back(arg);
      continue;
    }
    if (arg == "-h" || arg == "--help") return only(RunAction::kHelp);
    if (arg == "-V" || arg == "--version") return only(RunAction::kVersion);
    if (arg == "--report") {
      report = true;
      continue;
    }
    std::string_view name = arg, value;
    bool has_value = false;
    if (size_t eq = arg.find('='); eq != std::string_view::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name == "--report") {  // --report=ADDRESS
      report = true;
      words.emplace_back(value);
      continue;
    }
    if (name != "--mode" && name != "--format" && name != "--jobs" && name != "--output" && name != "--blocks" &&
        name != "--site" && name != "--keep-gone" && name != "--output-mode" && name != "--tool-timeout") {
      return usage_error("unknown option '" + std::string(arg) + "'");
    }
    if (!has_value) {
      if (i + 1 >= argc) return usage_error(std::string(name) + " needs a value");
      value = argv[++i];
    }
    if (name == "--mode") {
      int mode = small_number(value, 3);
      if (mode < 0) return usage_error("--mode takes 1, 2 or 3");
      options.report_mode = mode;
      mode_given = true;
    } else if (name == "--format") {
      if (value == "text") {
        options.report_format = ReportFormat::kText;
      } else if (value == "csv") {
        options.report_format = ReportFormat::kCsv;
      } else if (value == "json") {
        options.report_format = ReportFormat::kJson;
      } else if (value == "openmetrics") {
        options.report_format = ReportFormat::kOpenMetrics;
      } else {
        return usage_error("--format takes text, csv, json or openmetrics");
      }
      format_given = true;
    } else if (name == "--output") {
      if (value.empty()) return usage_error("--output needs a file name");
      options.report_output = std::string(value);
      output_given = true;
    } else if (name == "--site") {
      if (!is_site_name(value)) {
        return usage_error("--site takes a name of 1 to 64 letters, digits, '_', '.' or '-'");
      }
      options.site = std::string(value);
      if (report_only == nullptr) report_only = "--site";
    } else if (name == "--keep-gone") {
      int days = whole_number(value, kMaxKeepGoneDays);
      if (days < 0) return usage_error("--keep-gone takes a number of days from 0 to 3650");
      options.keep_gone_days = days;
      if (report_only == nullptr) report_only = "--keep-gone";
    } else if (name == "--output-mode") {
      int mode = output_mode(value);
      if (mode < 0) return usage_error("--output-mode takes an octal mode such as 0644, without write for every user");
      options.output_mode = mode;
      output_given = true;
      output_mode_given = true;
    } else if (name == "--tool-timeout") {
      int seconds = seconds_value(value, kMaxToolTimeout);
      if (seconds < 0) return usage_error("--tool-timeout takes a number of seconds from 1 to 86400");
      options.tool_timeout = seconds;
      if (report_only == nullptr) report_only = "--tool-timeout";
    } else if (name == "--blocks") {
      int blocks = small_number(value, kMaxBlocks);
      if (blocks < 0) return usage_error("--blocks takes a number from 1 to 16");
      options.blocks = blocks;
      blocks_given = true;
    } else {
      int jobs = small_number(value, kMaxJobs);
      if (jobs < 0) return usage_error("--jobs takes a number from 1 to 256");
      options.jobs = jobs;
    }
  }

  if (report) {
    options.action = RunAction::kReport;
    for (std::string& word : words) {
      std::string address = trim_blanks(word);
      if (!address.empty()) options.report_addresses.push_back(std::move(address));
    }
    if (options.report_addresses.empty()) return usage_error("--report needs an address");
    if (output_mode_given && options.report_output.empty()) return usage_error("--output-mode goes with --output");
    // Refused before anything is swept or written: a text that is no
    // address would sweep nonsense and leave an alive list named after it.
    for (const std::string& address : options.report_addresses) {
      if (!is_dotted_ipv4(address)) {
        Options bad = usage_error("'" + address + "' is not a dotted IPv4 address (such as 10.42.23.1)");
        bad.report_format = options.report_format;
        bad.report_output = options.report_output;
        bad.report_addresses = {address};
        return bad;
      }
    }
    return options;
  }
  if (mode_given || format_given || output_given || blocks_given || report_only != nullptr) {
    return usage_error(std::string(mode_given     ? "--mode"
                                   : format_given ? "--format"
                                   : output_given ? "--output"
                                   : blocks_given ? "--blocks"
                                                  : report_only) +
                       " goes with --report");
  }
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  options.address_text = trim_blanks(text);
  return options;
}

}  // namespace vantrel
