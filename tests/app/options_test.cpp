/*
 * Turns small command lines into Options values and compares what comes out: the action, the
 * addresses, the numbers and, for a refused line, the error text. Most cases go through parse(),
 * which puts a program name in front and calls parse_options. jobs_for, blocks_for and
 * report_site_name are then fed the parsed result, because they settle what the line left open,
 * such as a job count of 0. Accepted lines come first, then lines that must be refused, then the
 * exact wording, and last pairs of lines that must mean the same. The tests share no state and may
 * run in any order.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vantrel {
namespace {

// The pointers are only copied, so the caller's strings must live until parse_options returns.
// With no arguments the count is 1, the program name alone.
Options parse(std::initializer_list<const char*> args) {
  std::vector<const char*> argv{"vantrel"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The vector holds no closing null pointer, so the count is the only end of the list that
  // parse_options gets.
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

// Without --report the operands become one text, trimmed and joined by a blank. Options and their
// values are taken out of that text wherever they stand, and a help or version flag drops an
// address given before it.
TEST(Options, ConsoleAndInformation) {
  struct Case {
    // Each list's strings sit in an array that lives as long as the cases array, since a Case is
    // initialised directly from braces. Copying such a list into a longer-lived object would leave
    // it pointing at nothing.
    std::initializer_list<const char*> args;
    RunAction action;
    const char* address;
  };
  const Case cases[] = {
      {{}, RunAction::kConsole, ""},
      {{"10.42.23.1"}, RunAction::kConsole, "10.42.23.1"},
      {{"  10.42.23.1 "}, RunAction::kConsole, "10.42.23.1"},  // trimmed
      {{"a", "b"}, RunAction::kConsole, "a b"},                // joined, not split
      {{"10.42.23.1", "--jobs", "8"}, RunAction::kConsole, "10.42.23.1"},
      {{"-h"}, RunAction::kHelp, ""},
      {{"--help"}, RunAction::kHelp, ""},
      {{"-V"}, RunAction::kVersion, ""},
      {{"10.42.23.1", "--version"}, RunAction::kVersion, ""},
  };
  for (const Case& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.action, c.action) << *c.args.begin();
    EXPECT_EQ(o.address_text, c.address);
  }
  EXPECT_EQ(parse({"--jobs=12", "x"}).jobs, 12);
  // 0 stands for "not given" and cannot be typed, since --jobs 0 is refused, so jobs_for can tell
  // a missing option from a given one.
  EXPECT_EQ(parse({"x"}).jobs, 0);
  // Not given: one at a time on the console; in report mode a slot for
  // every radio of 64 blocks, which the machine's figures then cut.
  EXPECT_EQ(jobs_for(parse({"x"})), 1);
  // 64 * 254 is 16256, which is also the largest number --jobs accepts; one more, 16257, is
  // refused in UsageErrors.
  EXPECT_EQ(jobs_for(parse({"--report", "10.1.1.1"})), 64 * 254);
  EXPECT_EQ(jobs_for(parse({"--report", "10.1.1.1", "--jobs", "3"})), 3);
  EXPECT_EQ(jobs_for(parse({"--report", "10.1.1.1", "--jobs", "256"})), 256);
  EXPECT_EQ(jobs_for(parse({"--report", "10.1.1.1", "--jobs=16256"})), 16256);
  // SNMP through the library unless --snmp snmpwalk.
  EXPECT_EQ(parse({"--report", "10.1.1.1"}).snmp, SnmpPath::kLibrary);
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--snmp", "snmpwalk"}).snmp, SnmpPath::kSnmpwalk);
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--snmp=snmpwalk", "--snmp=library"}).snmp, SnmpPath::kLibrary);
  // Blocks side by side: every address given, at most 64, or --blocks.
  EXPECT_EQ(blocks_for(parse({"--report", "10.1.1.1"})), 1);
  // The smaller of the address count and --blocks counts: three addresses give 3, two with
  // --blocks 1 give 1, and one with --blocks=16 still gives 1.
  EXPECT_EQ(blocks_for(parse({"--report", "10.1.1.1", "10.1.2.1", "10.1.3.1"})), 3);
  EXPECT_EQ(blocks_for(parse({"--report", "10.1.1.1", "10.1.2.1", "--blocks", "1"})), 1);
  EXPECT_EQ(blocks_for(parse({"--report", "10.1.1.1", "--blocks=16"})), 1);
  std::vector<std::string> addresses;
  for (int i = 1; i <= 70; ++i) addresses.push_back("10.1." + std::to_string(i) + ".1");
  std::vector<const char*> argv = {"vantrel", "--report"};
  // The pointers are taken only once addresses is complete: growing the vector later could move
  // its strings and leave argv pointing at freed memory.
  for (const std::string& a : addresses) argv.push_back(a.c_str());
  EXPECT_EQ(blocks_for(parse_options(static_cast<int>(argv.size()), argv.data())), 64);
  argv.push_back("--blocks=64");
  EXPECT_EQ(blocks_for(parse_options(static_cast<int>(argv.size()), argv.data())), 64);
  // A tool's deadline: 120 s unless given.
  EXPECT_EQ(parse({"--report", "10.1.1.1"}).tool_timeout, 120);
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--tool-timeout", "5"}).tool_timeout, 5);
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--tool-timeout=86400"}).tool_timeout, 86400);
}

TEST(Options, ReportValues) {
  Options o = parse({"--report", "10.1.1.1", "--mode", "3", "10.1.2.1", "--format=json", "--jobs", "64"});
  ASSERT_EQ(o.action, RunAction::kReport);
  EXPECT_EQ(o.report_addresses, (std::vector<std::string>{"10.1.1.1", "10.1.2.1"}));
  EXPECT_EQ(o.report_mode, 3);
  EXPECT_EQ(o.report_format, ReportFormat::kJson);
  EXPECT_EQ(o.jobs, 64);

  Options d = parse({"--report", "10.1.1.1"});
  EXPECT_EQ(d.report_mode, 1);
  EXPECT_EQ(d.report_format, ReportFormat::kText);
  // The address stands before --report here, so whether an operand is a report address can be
  // settled only when the whole line is read.
  EXPECT_EQ(parse({"10.1.1.1", "--report", "--format", "csv"}).report_format, ReportFormat::kCsv);

  // --report=ADDRESS as --jobs=4; openmetrics; --output.
  Options m = parse({"--report=10.1.1.1", "10.1.2.1", "--format", "openmetrics", "--output=/tmp/v.prom"});
  ASSERT_EQ(m.action, RunAction::kReport);
  EXPECT_EQ(m.report_addresses, (std::vector<std::string>{"10.1.1.1", "10.1.2.1"}));
  EXPECT_EQ(m.report_format, ReportFormat::kOpenMetrics);
  EXPECT_EQ(m.report_output, "/tmp/v.prom");
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--output", "r.csv"}).report_output, "r.csv");

  // The site label and how long gone radios stay; without them the folder's
  // name and a week.
  Options s = parse({"--report", "10.1.1.1", "--site", "north-1.a_b", "--keep-gone=0"});
  EXPECT_EQ(s.site, "north-1.a_b");
  // 0 days is a valid value and must not be taken for "not given", which leaves 7, as d shows
  // below.
  EXPECT_EQ(s.keep_gone_days, 0);
  // A label from the line wins over the folder. Without one the last part of the path is used, so
  // /var/lib/vantrel/north gives north; a slash at the end is passed over, and / alone, with no
  // part to name, stays /.
  EXPECT_EQ(report_site_name(s, "/var/lib/vantrel/other"), "north-1.a_b");
  EXPECT_EQ(d.keep_gone_days, 7);
  EXPECT_EQ(report_site_name(d, "/var/lib/vantrel/north"), "north");
  EXPECT_EQ(report_site_name(d, "/srv/south/"), "south");
  EXPECT_EQ(report_site_name(d, "/"), "/");
  // 64 characters are the longest label taken, and 65 are refused. The temporary string behind
  // c_str() lives until the end of the whole statement, so the pointer stays valid during parse.
  EXPECT_EQ(parse({"--report", "1.2.3.4", "--site", std::string(64, 'x').c_str()}).site.size(), 64u);
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--output", "r.csv"}).output_mode, 0644);
  // The digits are read as octal with or without a leading zero: 640 becomes 0640, which is 416 in
  // decimal. Not given, the mode is 0644.
  EXPECT_EQ(parse({"--report", "10.1.1.1", "--output", "r", "--output-mode=640"}).output_mode, 0640);
}

TEST(Options, DottedAddresses) {
  for (const char* good : {"10.42.23.1", "0.0.0.0", "255.255.255.255", "192.0.2.0"}) {
    EXPECT_TRUE(is_dotted_ipv4(good)) << good;
  }
  // The texts have a part above 255, letters, too few or too many parts, an empty part, a leading
  // zero, a sign or a four-digit part. The blank at the end is refused because the check trims
  // nothing, unlike the console's address text.
  for (const char* bad : {"300.1.1.1", "foo", "192.0.2", "::1", "1.2.3.4.5", "1.2.3.", ".1.2.3", "1..2.3", "01.2.3.4",
                          "1.2.3.4 ", "+1.2.3.4", "1.2.3.1000", ""}) {
    EXPECT_FALSE(is_dotted_ipv4(bad)) << bad;
  }
}

// Anything that begins with "-" and is not an option, or an option with a
// bad value, is a usage error: nothing may be swept.
TEST(Options, UsageErrors) {
  // Numeric limits are tried from just outside, where the first test tries the upper limits
  // themselves: 0 and 16257 for --jobs, 0 and 65 for --blocks, 0 and 86401 for --tool-timeout. The
  // report options are also given without --report, where a valid value does not save the line.
  const std::initializer_list<const char*> cases[] = {
      {"--bogus"},
      {"-x"},
      {"-"},
      {"10.42.23.1", "-help"},
      {"--jobs"},
      {"--jobs", "0"},
      {"--jobs", "16257"},
      {"--report", "1.2.3.4", "--blocks", "0"},
      {"--report", "1.2.3.4", "--blocks", "65"},
      {"--report", "1.2.3.4", "--snmp", "net-snmp"},
      {"1.2.3.4", "--snmp", "library"},  // --snmp without --report
      {"1.2.3.4", "--blocks", "2"},      // --blocks without --report
      {"--report", "1.2.3.4", "--tool-timeout", "0"},
      {"--report", "1.2.3.4", "--tool-timeout", "86401"},
      {"--report", "1.2.3.4", "--tool-timeout", "5s"},
      {"--report", "1.2.3.4", "--tool-timeout"},
      {"1.2.3.4", "--tool-timeout", "5"},  // --tool-timeout without --report
      {"--jobs", "4x"},
      {"--jobs="},
      {"--report"},  // no address
      {"--report", "1.2.3.4", "--mode", "4"},
      {"--report", "1.2.3.4", "--mode", "-1"},
      {"--report", "1.2.3.4", "--format", "xml"},
      {"1.2.3.4", "--mode", "2"},  // --mode without --report
      {"1.2.3.4", "--format", "csv"},
      {"1.2.3.4", "--output", "x"},  // --output without --report
      {"--report", "1.2.3.4", "--output="},
      {"--report", "1.2.3.4", "--output", "r", "--output-mode", "0666"},  // every user could write
      {"--report", "1.2.3.4", "--output", "r", "--output-mode", "644x"},
      {"--report", "1.2.3.4", "--output", "r", "--output-mode", "10644"},
      {"--report", "1.2.3.4", "--output-mode", "0600"},  // without --output
      {"--report", "300.1.1.1"},                         // not a dotted IPv4 address
      {"--report", "10.1.1.1", "foo"},
      {"--report=192.0.2"},
      {"--report", "::1"},
      {"--report="},
      {"--report", "1.2.3.4", "--site", ""},
      {"--report", "1.2.3.4", "--site", "a b"},
      {"--report", "1.2.3.4", "--site", "n\"x"},
      {"--report", "1.2.3.4", "--site", "a/b"},
      {"--report", "1.2.3.4", "--site=ab\ncd"},
      {"--report", "1.2.3.4", "--site", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},  // 65
      {"--report", "1.2.3.4", "--keep-gone", "-1"},
      {"--report", "1.2.3.4", "--keep-gone", "3651"},
      {"--report", "1.2.3.4", "--keep-gone", "1.5"},
      {"1.2.3.4", "--site", "north"},  // --site without --report
      {"1.2.3.4", "--keep-gone", "3"},
  };
  for (const auto& args : cases) {
    Options o = parse(args);
    // Many lines begin with --report, so the message adds the number of arguments to narrow down
    // which one failed.
    EXPECT_EQ(o.action, RunAction::kUsageError) << *args.begin() << " " << args.size();
    EXPECT_FALSE(o.error.empty());
  }
  // One line and the hint, not the whole usage.
  EXPECT_EQ(usage_error_text(parse({"--bogus"}).error), "vantrel: unknown option '--bogus'\nTry 'vantrel --help'.\n");
  EXPECT_EQ(parse({"--report", "10.1.1.1", "300.1.1.1"}).error,
            "'300.1.1.1' is not a dotted IPv4 address (such as 10.42.23.1)");
}

// What a usage error says, word for word (the e2e tests and scripts read it).
TEST(Options, ErrorTexts) {
  // The error is compared whole, so changing a word of it breaks these cases. "needs a value"
  // means that the line ended after the option; an empty value, as in --mode= or an empty argument
  // after --output, is a value and gets the option's own message.
  struct Case {
    std::initializer_list<const char*> args;
    const char* error;
  };
  // An unknown option or a bad value ends the parsing where it stands; which options go together
  // is judged after the whole line. So --blocks 2 --output r names --output, the earlier one in
  // the fixed order and not on the line, while --site and --keep-gone are named as they come.
  const Case cases[] = {
      // A value missing at the end of the line.
      {{"--report", "1.2.3.4", "--mode"}, "--mode needs a value"},
      {{"--report", "1.2.3.4", "--format"}, "--format needs a value"},
      {{"--report", "1.2.3.4", "--output"}, "--output needs a value"},
      {{"--report", "1.2.3.4", "--output", "r", "--output-mode"}, "--output-mode needs a value"},
      {{"--report", "1.2.3.4", "--blocks"}, "--blocks needs a value"},
      {{"--report", "1.2.3.4", "--site"}, "--site needs a value"},
      {{"--report", "1.2.3.4", "--keep-gone"}, "--keep-gone needs a value"},
      {{"--report", "1.2.3.4", "--tool-timeout"}, "--tool-timeout needs a value"},
      {{"--jobs"}, "--jobs needs a value"},
      // A bad value, as the next argument and after "=".
      {{"--report", "1.2.3.4", "--mode", "0"}, "--mode takes 1, 2 or 3"},
      {{"--report", "1.2.3.4", "--mode=2x"}, "--mode takes 1, 2 or 3"},
      {{"--report", "1.2.3.4", "--mode="}, "--mode takes 1, 2 or 3"},
      {{"--report", "1.2.3.4", "--format", "CSV"}, "--format takes text, csv, json or openmetrics"},
      {{"--report", "1.2.3.4", "--format="}, "--format takes text, csv, json or openmetrics"},
      {{"--report", "1.2.3.4", "--output", ""}, "--output needs a file name"},
      {{"--report", "1.2.3.4", "--output=r", "--output-mode=0602"},
       "--output-mode takes an octal mode such as 0644, without write for every user"},
      {{"--report", "1.2.3.4", "--output=r", "--output-mode", "0800"},
       "--output-mode takes an octal mode such as 0644, without write for every user"},
      {{"--report", "1.2.3.4", "--blocks=1000"}, "--blocks takes a number from 1 to 64"},
      {{"--report", "1.2.3.4", "--blocks=65"}, "--blocks takes a number from 1 to 64"},
      {{"--report", "1.2.3.4", "--blocks=064"}, "--blocks takes a number from 1 to 64"},
      {{"--jobs=16257"}, "--jobs takes a number from 1 to 16256"},
      {{"--jobs=016256"}, "--jobs takes a number from 1 to 16256"},
      {{"--report", "1.2.3.4", "--snmp"}, "--snmp needs a value"},
      {{"--report", "1.2.3.4", "--snmp=Library"}, "--snmp takes library or snmpwalk"},
      {{"--report", "1.2.3.4", "--snmp", ""}, "--snmp takes library or snmpwalk"},
      {{"--report", "1.2.3.4", "--snmp", "snmpwalk2"}, "--snmp takes library or snmpwalk"},
      {{"--report", "1.2.3.4", "--site=a:b"}, "--site takes a name of 1 to 64 letters, digits, '_', '.' or '-'"},
      {{"--report", "1.2.3.4", "--keep-gone="}, "--keep-gone takes a number of days from 0 to 3650"},
      {{"--report", "1.2.3.4", "--tool-timeout=1000000"}, "--tool-timeout takes a number of seconds from 1 to 86400"},
      {{"--jobs=-4"}, "--jobs takes a number from 1 to 16256"},
      // The next argument is the value, whatever it looks like.
      {{"--jobs", "--help"}, "--jobs takes a number from 1 to 16256"},
      {{"--report", "1.2.3.4", "--mode", "--report"}, "--mode takes 1, 2 or 3"},
      // Flags take no value; "=" belongs to long options only; the whole argument is told.
      {{"--help=1"}, "unknown option '--help=1'"},
      {{"--version="}, "unknown option '--version='"},
      {{"-h=1"}, "unknown option '-h=1'"},
      {{"-jobs=4"}, "unknown option '-jobs=4'"},
      {{"--jobs4"}, "unknown option '--jobs4'"},
      {{"--=4"}, "unknown option '--=4'"},
      {{"--"}, "unknown option '--'"},
      // The first fault of the line wins, even over --help.
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      {{"--jobs", "0", "--bogus"}, "--jobs takes a number from 1 to 16256"},
      // Report options without --report: --mode, --format, --output (or
      // --output-mode), --blocks in that order, then the first of the others.
      {{"1.2.3.4", "--output-mode", "0600"}, "--output goes with --report"},
      {{"--site", "a", "--keep-gone", "3"}, "--site goes with --report"},
      {{"--keep-gone", "3", "--site", "a"}, "--keep-gone goes with --report"},
      {{"--tool-timeout", "3", "--site", "a"}, "--tool-timeout goes with --report"},
      {{"1.2.3.4", "--snmp", "snmpwalk"}, "--snmp goes with --report"},
      {{"--snmp=library", "--blocks", "2"}, "--blocks goes with --report"},
      {{"--site", "a", "--blocks", "2"}, "--blocks goes with --report"},
      {{"--blocks", "2", "--output", "r"}, "--output goes with --report"},
      {{"--output", "r", "--format", "csv"}, "--format goes with --report"},
      {{"--format", "csv", "--mode", "2", "--jobs", "3"}, "--mode goes with --report"},
      // And in report mode.
      {{"--report"}, "--report needs an address"},
      {{"--report", " ", "--report="}, "--report needs an address"},
      {{"--report", "1.2.3.4", "--output-mode", "0600"}, "--output-mode goes with --output"},
      {{"--report=10.1.1.1", "--output-mode=0600", "--output="}, "--output needs a file name"},
      {{"--report", "1.2.3.4", "10.1.1"}, "'10.1.1' is not a dotted IPv4 address (such as 10.42.23.1)"},
  };
  for (const Case& c : cases) {
    Options o = parse(c.args);
    EXPECT_EQ(o.action, RunAction::kUsageError) << c.error;
    EXPECT_EQ(o.error, c.error);
  }
}

// "--name=value" is "--name value"; a repeated option keeps its last value;
// --report may be given more than once, and with "=" adds its address.
TEST(Options, EqualsFormAndRepeats) {
  // Options is compared field by field, so a field not listed here can differ unseen; one added to
  // Options has to be added here too.
  auto same = [](const Options& a, const Options& b) {
    return a.action == b.action && a.address_text == b.address_text && a.report_addresses == b.report_addresses &&
           a.report_mode == b.report_mode && a.report_format == b.report_format && a.report_output == b.report_output &&
           a.output_mode == b.output_mode && a.jobs == b.jobs && a.blocks == b.blocks && a.site == b.site &&
           a.snmp == b.snmp && a.keep_gone_days == b.keep_gone_days && a.tool_timeout == b.tool_timeout &&
           a.error == b.error;
  };
  struct Case {
    // args is the line under test and same_as a plainer one that must give the same result. In
    // --output=a=b only the first = splits name from value, so the file name is a=b.
    std::initializer_list<const char*> args;
    std::initializer_list<const char*> same_as;
  };
  const Case cases[] = {
      {{"--report=1.2.3.4", "--mode=2"}, {"--report", "1.2.3.4", "--mode", "2"}},
      {{"--report=1.2.3.4", "--format=csv"}, {"--report", "1.2.3.4", "--format", "csv"}},
      {{"--report=1.2.3.4", "--output=a=b", "--output-mode=0600"},
       {"--report", "1.2.3.4", "--output", "a=b", "--output-mode", "0600"}},
      {{"--report=1.2.3.4", "--blocks=2"}, {"--report", "1.2.3.4", "--blocks", "2"}},
      {{"--report=1.2.3.4", "--snmp=snmpwalk"}, {"--report", "1.2.3.4", "--snmp", "snmpwalk"}},
      {{"--report=1.2.3.4", "--site=north"}, {"--report", "1.2.3.4", "--site", "north"}},
      {{"--report=1.2.3.4", "--keep-gone=30"}, {"--report", "1.2.3.4", "--keep-gone", "30"}},
      {{"--report=1.2.3.4", "--tool-timeout=9"}, {"--report", "1.2.3.4", "--tool-timeout", "9"}},
      {{"--jobs=7", "ap"}, {"--jobs", "7", "ap"}},
      // Repeated: the last value.
      {{"--report", "1.2.3.4", "--mode", "3", "--mode", "2"}, {"--report", "1.2.3.4", "--mode", "2"}},
      {{"--report", "1.2.3.4", "--format", "json", "--format=csv"}, {"--report", "1.2.3.4", "--format", "csv"}},
      {{"--report", "1.2.3.4", "--output", "a", "--output", "b"}, {"--report", "1.2.3.4", "--output", "b"}},
      {{"--report", "1.2.3.4", "--output=a", "--output-mode=0600", "--output-mode=0640"},
       {"--report", "1.2.3.4", "--output", "a", "--output-mode", "0640"}},
      {{"--report", "1.2.3.4", "--blocks", "3", "--blocks", "1"}, {"--report", "1.2.3.4", "--blocks", "1"}},
      {{"--report", "1.2.3.4", "--site", "a", "--site", "b"}, {"--report", "1.2.3.4", "--site", "b"}},
      {{"--report", "1.2.3.4", "--keep-gone", "1", "--keep-gone", "0"}, {"--report", "1.2.3.4", "--keep-gone", "0"}},
      {{"--report", "1.2.3.4", "--tool-timeout", "1", "--tool-timeout", "2"},
       {"--report", "1.2.3.4", "--tool-timeout", "2"}},
      {{"--jobs", "9", "--jobs", "3", "ap"}, {"--jobs", "3", "ap"}},
      {{"--report", "1.2.3.4", "--report", "--report=10.1.1.1"}, {"--report", "1.2.3.4", "10.1.1.1"}},
      // -h and -V are --help and --version, as soon as met.
      {{"-h", "--bogus"}, {"--help"}},
      {{"--report", "1.2.3.4", "-V"}, {"--version"}},
  };
  for (const Case& c : cases) {
    // Two lines that fail with the same error would also compare as the same, which is why the
    // next check refuses a usage error.
    EXPECT_TRUE(same(parse(c.args), parse(c.same_as))) << *c.args.begin() << " " << parse(c.args).error;
    EXPECT_NE(parse(c.args).action, RunAction::kUsageError) << *c.args.begin();
  }
}

}  // namespace
}  // namespace vantrel
