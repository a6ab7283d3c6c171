// The report mode: the pass on a console that draws nothing, the rows it
// yields, and the three formats they are written in.
#include "app/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "screen/screen.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;

// Plays snmpwalk (device .1) and starutil (device .7, no SNMP agent).
void play_tools(const std::string& command_line) {
  // The answer's file is named in the command line after " > ", which is three characters long, so
  // the path starts at redirect + 3. Without a redirection there is nothing to write.
  size_t redirect = command_line.find(" > ");
  if (redirect == std::string::npos) return;
  // Opening creates or empties the file even when neither branch below writes: a walk of another
  // address or OID ends with an empty answer.
  std::ofstream out(command_line.substr(redirect + 3), std::ios::binary);
  if (command_line.rfind("snmpwalk ", 0) == 0 && command_line.find(" 192.0.2.1 1.3.6.1.2.1.1.1") != std::string::npos) {
    out << "\"StarOS 2.5.1 build 123 ap [XY-9]\"\n";
  } else if (command_line.rfind("starutil ", 0) == 0) {
    out << "Connected to 192.0.2.7\nStarOS 2.4.8 build 31 old [X86]\n";
  }
}

// Rewinds first, which C requires between writing and reading a stream open for both, and so
// returns the whole text however often it is called. The length from fread is used, not a
// terminator, so null bytes in the text survive.
std::string read_stream(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

class Report : public ::testing::Test {
 protected:
  // The network folder is what makes a folder a site; without it no radio is new or gone, as
  // ExitStatusesAndTheirReasons shows.
  void SetUp() override {
    dir.make_dir("network");
    echo.answer("192.0.2.1", 12);
    echo.answer("192.0.2.7", 0.3);
    processes.on_run = play_tools;
    options.action = RunAction::kReport;
    options.report_addresses = {"192.0.2.1"};
    // The tool stand-ins answer; no walk goes out of the process.
    options.snmp = SnmpPath::kSnmpwalk;
  }
  // Nothing of a report waits for an operator.
  void TearDown() override { EXPECT_EQ(no_operator.waits(), 0); }
  TempWorkDir dir;
  std::FILE* progress = std::tmpfile();
  ReportProgress progress_line{progress};
  Screen console;
  NoInput no_operator;
  testing::FakeEcho echo;
  testing::FakeProcesses processes;
  testing::InstantClock clock;
  RealFiles files;
  Platform platform{console, no_operator, echo, processes, clock, files};
  Options options;
};

// The earlier list holds .1 and .5, and the sweep finds .1 and .7. So .1 is neither new nor gone,
// .5 is gone and .7 is new: three rows, in address order, of which two answered.
TEST_F(Report, RowsOfThePassAndWhatIsNew) {
  dir.write("vantrel.ini", "public\r\nsecret\r\n");
  dir.write("network/Aliens.dat", "192.0.2.7\r\n");
  dir.write("network/192.0.2.txt", " 1\r\n 5\r\n");  // the previous sweep's list
  std::vector<ReportBlock> blocks;
  std::vector<ReportRow> rows = run_report_passes(options, platform, &blocks);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].prefix, "192.0.2.0/24");
  EXPECT_EQ(rows[0].row, 1);
  EXPECT_EQ(rows[0].radio.address, "192.0.2.1");
  EXPECT_FLOAT_EQ(rows[0].radio.rtt, 12);
  EXPECT_EQ(rows[0].radio.firmware, "2.5.1");
  EXPECT_EQ(rows[0].radio.build, "123");
  EXPECT_EQ(rows[0].radio.hardware, "XY-9");
  EXPECT_TRUE(rows[0].snmp());
  EXPECT_FALSE(rows[0].alien);
  EXPECT_FALSE(rows[0].is_new);
  EXPECT_FALSE(rows[0].gone);
  // .5 answered the last sweep and not this one: gone, in address order,
  // nothing of it measured.
  EXPECT_EQ(rows[1].radio.address, "192.0.2.5");
  EXPECT_TRUE(rows[1].gone);
  EXPECT_FALSE(rows[1].is_new);
  EXPECT_EQ(rows[1].prefix, "192.0.2.0/24");
  EXPECT_EQ(rows[1].radio.firmware + rows[1].radio.hardware, "");
  EXPECT_EQ(rows[2].radio.address, "192.0.2.7");
  EXPECT_EQ(rows[2].radio.firmware, "ALIEN");
  EXPECT_TRUE(rows[2].alien);
  EXPECT_TRUE(rows[2].is_new);
  EXPECT_FALSE(rows[2].gone);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0].reached);
  // radios counts those that answered, .1 and .7; the gone .5 has a row but is counted only in
  // gone_radios.
  EXPECT_EQ(blocks[0].radios, 2);
  EXPECT_EQ(blocks[0].new_radios, 1);
  EXPECT_EQ(blocks[0].gone_radios, 1);
  EXPECT_EQ(rows[0].scanned_at, iso8601_time(blocks[0].started_at));
  EXPECT_EQ(rows[1].scanned_at, rows[0].scanned_at);
  // The settings were read, and the sweep wrote the block's list anew.
  EXPECT_EQ(processes.waited[0], "snmpwalk -v 2c -Ov -Oq -c public 192.0.2.1 1.3.6.1.2.1.1.1 > tmp/192.0.2.1.temp.txt");
  // .5 is dropped from the list and .7 added. Called this way, run_report_passes looks back one
  // sweep only, so the next call no longer knows .5 and returns two rows; run_report keeps it
  // longer by its state file.
  EXPECT_EQ(dir.read("network/192.0.2.txt"), " 1\r\n 7\r\n");

  // The next report of the block finds nothing new and nothing gone.
  rows = run_report_passes(options, platform);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].is_new || rows[0].gone);
  EXPECT_FALSE(rows[1].is_new || rows[1].gone);
}

TEST_F(Report, EveryAddressIsAFreshPass) {
  options.report_addresses = {"192.0.2.1", "198.51.100.9"};
  options.report_mode = 3;
  echo.answer("198.51.100.1", 5);
  // The extended values of 192.0.2.1 must not show for 198.51.100.1.
  processes.on_run = [](const std::string& line) {
    play_tools(line);
    if (line.find(" 192.0.2.1 1.3.6.1.3.16313.1.25.2.2 ") != std::string::npos) {
      std::ofstream(line.substr(line.find(" > ") + 3)) << "x\n1\n2\n3\n";
    }
  };
  std::vector<ReportRow> rows = run_report_passes(options, platform);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].radio.address, "198.51.100.1");
  EXPECT_EQ(rows[2].prefix, "198.51.100.0/24");
  EXPECT_EQ(rows[2].row, 1);
  // Had the record not been cleared between the passes, the first block's answer of x, 1, 2 and 3
  // could show here, as both radios sit at .1 of their blocks.
  EXPECT_EQ(rows[2].radio.db + rows[2].radio.rx + rows[2].radio.tx, "");
  EXPECT_TRUE(rows[2].is_new) << "no earlier list of that block";
}

TEST_F(Report, ProgressFollowsThePass) {
  options.report_addresses = {"192.0.2.1", "192.0.2.1"};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // The progress goes to its own stream here, so err has to stay empty and out holds just the
  // report.
  EXPECT_EQ(run_report(options, platform, out, err, &progress_line), 0);
  std::string shown = read_stream(progress);
  for (const char* step : {"vantrel: pass 1 of 2: 192.0.2.0/24 [", "pinging 1/254", "pinging 254/254", "asking 0/2",
                           "asking 1/2 192.0.2.1", "asking 2/2 192.0.2.7", "pass 2 of 2"}) {
    EXPECT_NE(shown.find(step), std::string::npos) << step;
  }
  // The sequence is four characters: carriage return, escape, [ and K. It moves to the line's
  // start and erases what is there.
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "the line is cleared at the end";
  EXPECT_EQ(read_stream(err), "");
  EXPECT_EQ(read_stream(out).substr(0, 7), "prefix ");
  std::fclose(out);
  std::fclose(err);
}

// Blocks side by side (three /24s, one of them given twice, with lists of
// an earlier sweep) give the rows, summaries, formats, tool calls and
// alive lists of the same blocks one at a time, and the jobs are shared:
// never more tools at once than --jobs, whichever block they ask.
TEST_F(Report, BlocksSideBySideAsOneAtATime) {
  options.report_addresses = {"192.0.2.1", "198.51.100.9", "203.0.113.4", "192.0.2.200", "10.99.0.1"};
  options.report_mode = 3;
  options.jobs = 3;
  echo.unsent["10.99.0."] = ENETUNREACH;
  for (const char* prefix : {"198.51.100.", "203.0.113."}) {
    for (int octet : {1, 7, 20, 21, 22, 130, 254}) echo.answer(prefix + std::to_string(octet), octet % 9 + 0.5);
  }
  std::mutex mutex;
  // running is the number of tool calls under way and most the highest seen. The callback runs on
  // several threads at once, so it touches both only under the mutex.
  int running = 0, most = 0;
  processes.on_run = [&](const std::string& line) {
    {
      // The inner braces release the lock before the tool is played. Held throughout, it would let
      // in one call at a time and most could never show more than 1.
      std::lock_guard<std::mutex> lock(mutex);
      most = std::max(most, ++running);
    }
    play_tools(line);
    size_t redirect = line.find(" > ");
    // Every snmpwalk of another block's .20 to .22 answers with its own address.
    if (line.rfind("snmpwalk ", 0) == 0 && redirect != std::string::npos &&
        line.find("192.0.2.") == std::string::npos && line.find(".2", 30) != std::string::npos) {
      std::ofstream(line.substr(redirect + 3), std::ios::app)
          << "\"StarOS 3.1 build 9 " << line.substr(30, 16) << " [Z-1]\"\n1\n2\n3\n";
    }
    // Keeps each call open for a moment so that calls of other threads can overlap with it and be
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    --running;
  };
  dir.write("network/Aliens.dat", "192.0.2.7\r\n198.51.100.130\r\n");

  struct Run {
    std::vector<ReportRow> rows;
    std::vector<ReportBlock> blocks;
    std::vector<std::string> calls;
    std::string lists;
  };
  auto run = [&](int side_by_side) {
    // A sweep rewrites the alive lists, so they are put back before each run; otherwise the second
    // run would start from the first one's results and find other radios new or gone.
    dir.write("network/192.0.2.txt", " 1\r\n 5\r\n");
    dir.write("network/198.51.100.txt", " 7\r\n 8\r\n 20\r\n");
    std::remove("network/203.0.113.txt");
    options.blocks = side_by_side;
    processes.waited.clear();
    Run r;
    r.rows = run_report_passes(options, platform, &r.blocks);
    for (ReportRow& row : r.rows) {
      row.scanned_at.clear();
      row.last_seen.clear();
      row.last_seen_at = 0;
    }
    for (ReportBlock& block : r.blocks) block.started_at = block.scan_seconds = 0;
    r.calls = processes.waited;
    // Threads finish in no fixed order. Sorting leaves which commands ran, and how many times
    // each, as the thing compared.
    std::sort(r.calls.begin(), r.calls.end());
    for (const char* list : {"192.0.2", "198.51.100", "203.0.113", "10.99.0"}) {
      std::string path = std::string("network/") + list + ".txt";
      r.lists += path + (dir.exists(path) ? ": " + dir.read(path) : " missing") + "\n";
    }
    EXPECT_TRUE(files.list_folder("tmp").empty()) << "blocks=" << side_by_side;
    return r;
  };
  Run one = run(1);
  EXPECT_LE(most, 3);
  most = 0;
  Run many = run(16);
  EXPECT_LE(most, 3) << "the blocks share the jobs";

  ASSERT_EQ(one.blocks.size(), 5u);
  ASSERT_EQ(many.blocks.size(), 5u);
  // By hand it is 20: three rows for the first block (.1, .7 and the gone .5), eight for
  // 198.51.100. (seven answer, .8 is gone), seven for 203.0.113. and two for the repeated block.
  EXPECT_GT(one.rows.size(), 15u);
  for (ReportFormat format :
       {ReportFormat::kText, ReportFormat::kCsv, ReportFormat::kJson, ReportFormat::kOpenMetrics}) {
    EXPECT_EQ(format_report(many.rows, many.blocks, format, false), format_report(one.rows, one.blocks, format, false));
  }
  for (size_t i = 0; i < one.blocks.size(); ++i) {
    EXPECT_EQ(many.blocks[i].prefix, one.blocks[i].prefix);
    EXPECT_EQ(many.blocks[i].reached, one.blocks[i].reached);
    EXPECT_EQ(many.blocks[i].failure, one.blocks[i].failure);
    EXPECT_EQ(many.blocks[i].radios, one.blocks[i].radios);
    EXPECT_EQ(many.blocks[i].new_radios, one.blocks[i].new_radios);
    EXPECT_EQ(many.blocks[i].gone_radios, one.blocks[i].gone_radios);
  }
  // The second 192.0.2. block read the list the first one wrote.
  EXPECT_EQ(one.blocks[3].gone_radios, 0);
  // The first pass read the list with .5 and counted it gone; the repeated one read the rewritten
  // list with .1 and .7 and counted nothing. Since the side-by-side run must match, two passes of
  // one block may not overlap: the later needs the list the earlier writes.
  EXPECT_EQ(one.blocks[0].gone_radios, 1);
  EXPECT_FALSE(one.blocks[4].reached);
  EXPECT_EQ(many.calls, one.calls);
  EXPECT_EQ(many.lists, one.lists);
}

// The walks asked through the engine give the rows the snmpwalk tool gives
// on the same answers, for the description, management and extended
// walks, a walk past its deadline and one that could not be asked, side by
// side or one block at a time. Each description is started once before the
// chains (aliens never), then walked once; starutil still runs as a
// process, snmpwalk never.
TEST_F(Report, LibraryWalksGiveTheToolsRows) {
  options.report_addresses = {"192.0.2.1", "198.51.100.9"};
  options.report_mode = 3;
  // 9 is not the default of 120, so the check on each request's deadline at the end proves that
  // the option was passed on.
  options.tool_timeout = 9;
  for (int octet : {1, 7, 20, 21, 22, 23, 130, 254}) echo.answer("198.51.100." + std::to_string(octet), 2.5);
  dir.write("vantrel.ini", "public\r\nsecret\r\n");
  dir.write("network/Aliens.dat", "198.51.100.130\r\n");
  const std::string kDescr = "1.3.6.1.2.1.1.1", kInfo = "1.3.6.1.3.16313.1.25.2.1", kAp = "1.3.6.1.3.16313.1.25.2.2";
  auto text = [](std::string t) {
    SnmpWalkAnswer a;
    a.text = std::move(t);
    return a;
  };
  std::map<std::string, SnmpWalkAnswer> table = {
      {"192.0.2.1 " + kDescr, text("\"StarOS 2.5.1 build 123 ap [XY-9]\"\n")},
      {"192.0.2.1 " + kInfo, text("\"x\"\n\"wpci0\"\n")},  // several cards
      {"198.51.100.20 " + kDescr, text("\"StarOS 3.1 build 9 a [Z-1]\"\n")},
      {"198.51.100.20 " + kInfo, text("\"x\"\n\"00:11:22:33:44:55\"\n2\n40\n-70\n-95\n")},
      {"198.51.100.20 " + kAp, text("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n-60\n-61\n300\n301\n5\n6\n")},
      {"198.51.100.21 " + kDescr, text("\"StarOS 3.1 build 9 b [Z-1]\"\n")},
      {"198.51.100.22 " + kDescr, text("\"StarOS 3.2 build 10\nsecond line [Z-2]\"\n")},
      {"198.51.100.22 " + kInfo, text("\"x\"\n\"aa:bb\"\n1\n30\n-80\n-90\n")},
      {"198.51.100.254 " + kDescr, text("No Such Instance currently exists at this OID\n")},
  };
  SnmpWalkAnswer late;
  late.timed_out = true;
  table["198.51.100.21 " + kInfo] = late;
  SnmpWalkAnswer refused;
  refused.not_asked = true;
  refused.reason = "its walk could not be started: Too many open files";
  table["198.51.100.23 " + kDescr] = refused;

  // The tool side: snmpwalk's stand-in prints the table's text, or runs
  // past its deadline, or cannot be started; starutil answers .7 and .254.
  struct Tools : testing::FakeProcesses {
    ToolEnd run_tool(const ToolRun& run, Console&) override {
      std::vector<std::string> words;
      for (size_t at = 0, blank; at <= run.command_line.size(); at = blank + 1) {
        // find returns npos after the last blank, and min turns that into the line's length, so
        // the last word is cut as well and the next start, length + 1, ends the loop.
        blank = std::min(run.command_line.find(' ', at), run.command_line.size());
        words.push_back(run.command_line.substr(at, blank - at));
      }
      // The command is snmpwalk -v 2c -Ov -Oq -c, the community, the address and the OID: nine
      // words, so words[7] is the address and words[8] the OID, which together form the table's
      // key.
      if (words[0] == "snmpwalk" && words.size() == 9) {
        auto at = table->find(words[7] + " " + words[8]);
        if (at != table->end() && (at->second.timed_out || at->second.not_asked)) {
          ToolEnd end;
          end.timed_out = at->second.timed_out;
          end.not_asked = at->second.not_asked;
          end.reason = at->second.reason;
          return end;
        }
        std::ofstream(run.answer_path, std::ios::binary) << (at == table->end() ? "" : at->second.text);
      } else if (words[0] == "starutil") {
        std::ofstream(run.answer_path, std::ios::binary)
            << "Connected to " << words[1] << "\nStarOS 2.4.8 build 31 old [X86]\n";
      }
      ToolEnd end;
      end.status = 0;
      bool whole = false;
      end.answer = read_file_start(run.answer_path, run.answer_limit, &whole, Links::kNever);
      end.whole = whole;
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(run.command_line);
      return end;
    }
    const std::map<std::string, SnmpWalkAnswer>* table = nullptr;
    std::mutex mutex;
    std::vector<std::string> lines;
  } tools;
  tools.table = &table;
  Platform p{console, no_operator, echo, tools, clock, files};

  auto strip = [](std::vector<ReportRow> rows) {
    for (ReportRow& row : rows) {
      row.scanned_at.clear();
      row.last_seen.clear();
      row.last_seen_at = 0;
    }
    return rows;
  };
  auto lines_of = [&] {
    std::lock_guard<std::mutex> lock(tools.mutex);
    std::vector<std::string> lines = tools.lines;
    tools.lines.clear();
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  for (int side_by_side : {1, 2}) {
    options.blocks = side_by_side;
    // Both sides start from the same lists; the tool run rewrites them, hence the second writing
    // before the library run.
    dir.write("network/192.0.2.txt", " 1\r\n");
    dir.write("network/198.51.100.txt", " 20\r\n");
    std::vector<ReportBlock> tool_blocks, library_blocks;
    std::vector<ReportRow> tool_rows = strip(run_report_passes(options, p, &tool_blocks));
    std::vector<std::string> tool_lines = lines_of();
    dir.write("network/192.0.2.txt", " 1\r\n");
    dir.write("network/198.51.100.txt", " 20\r\n");
    testing::FakeSnmpWalks walks;
    for (const auto& [key, answer] : table) {
      size_t blank = key.find(' ');
      walks.answer(key.substr(0, blank), key.substr(blank + 1), answer);
    }
    // options.snmp is still kSnmpwalk from SetUp; handing over walks is what sends the questions
    // through the engine.
    std::vector<ReportRow> library_rows =
        strip(run_report_passes(options, p, &library_blocks, nullptr, nullptr, &walks));
    std::vector<std::string> library_lines = lines_of();
    for (ReportBlock* b : {&tool_blocks[0], &tool_blocks[1], &library_blocks[0], &library_blocks[1]}) {
      b->started_at = b->scan_seconds = 0;
    }
    for (ReportFormat format : {ReportFormat::kText, ReportFormat::kJson, ReportFormat::kOpenMetrics}) {
      EXPECT_EQ(format_report(library_rows, library_blocks, format, false),
                format_report(tool_rows, tool_blocks, format, false))
          << "blocks=" << side_by_side;
    }
    // The rows say what the answers were.
    ASSERT_EQ(tool_rows.size(), 10u);
    EXPECT_EQ(tool_rows[0].radio.mac, "MULTIPLE");
    EXPECT_EQ(tool_rows[3].radio.address, "198.51.100.7");
    EXPECT_EQ(tool_rows[3].radio.firmware, "2.4.8");
    // 301 is the 18th line of the extended answer. The line before it is 300, so reading one line
    // off would show.
    EXPECT_EQ(tool_rows[4].radio.rx, "301");
    EXPECT_TRUE(tool_rows[5].timeout());
    EXPECT_EQ(tool_rows[6].radio.firmware, "3.2");
    EXPECT_FALSE(tool_rows[7].asked());
    EXPECT_TRUE(tool_rows[8].alien);
    EXPECT_EQ(tool_rows[9].radio.firmware, "2.4.8");  // "No Such Instance": asked starutil

    // Through the engine only starutil ran.
    std::vector<std::string> starutil;
    for (const std::string& line : tool_lines) {
      if (line.rfind("starutil ", 0) == 0) starutil.push_back(line);
    }
    // tool_lines was sorted before the filter, so starutil is in the same order as library_lines
    // and the two can be compared directly. An snmpwalk line among library_lines would make them
    // differ.
    EXPECT_EQ(library_lines, starutil);
    EXPECT_EQ(starutil.size(), 4u);  // 192.0.2.7; 198.51.100.1, .7 and .254
    std::vector<std::string> started = walks.started(), descriptions;
    for (const std::string& key : walks.walked()) {
      if (key.ends_with(" " + kDescr)) descriptions.push_back(key);
    }
    std::vector<std::string> expected;
    for (const char* address : {"192.0.2.1", "192.0.2.7", "198.51.100.1", "198.51.100.20", "198.51.100.21",
                                "198.51.100.22", "198.51.100.23", "198.51.100.254", "198.51.100.7"}) {
      expected.push_back(address + (" " + kDescr));
    }
    // The threads start and walk in no fixed order. Comparing sorted lists, not sets, also catches
    // a description asked twice.
    std::sort(started.begin(), started.end());
    std::sort(descriptions.begin(), descriptions.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected) << "each description started once before the chains, no alien's";
    EXPECT_EQ(descriptions, expected);
    for (const SnmpWalkRequest& request : walks.requests()) {
      EXPECT_EQ(request.community, "public");
      EXPECT_EQ(request.deadline_seconds, 9);
      EXPECT_EQ(request.answer_limit, kMaxFileBytes);
    }
    EXPECT_TRUE(files.list_folder("tmp").empty());
  }
}

// The report's pool: --jobs as given (within what the machine has room
// for); by default sized from the machine, through the library at most
// kLibraryThreads; the walks in flight within the descriptors left.
TEST(ReportSlots, FromJobsAndTheMachine) {
  // jobs stays 0 at first, so the pool size comes from the machine the test runs on. That figure
  // is not known here and is checked only by its range, 1 to kMaxJobs.
  Options o;
  o.action = RunAction::kReport;
  o.report_addresses = {"192.0.2.1"};
  const int machine = report_slots(o, false);
  EXPECT_GE(machine, 1);
  EXPECT_LE(machine, kMaxJobs);
  EXPECT_LE(report_slots(o, true), kLibraryThreads);
  o.jobs = 3;
  EXPECT_EQ(report_slots(o, false), 3);
  EXPECT_EQ(report_slots(o, true), 3);
  // The figures move with other programs' terminals: compared only where
  // the machine has room to spare.
  o.jobs = kLibraryThreads + 1;
  // kLibraryThreads caps only the default, so a larger --jobs goes past it. That can be seen only
  // where the machine's own figure is not the one that limits the result.
  if (machine > 2 * kLibraryThreads) {
    EXPECT_EQ(report_slots(o, true), kLibraryThreads + 1) << "--jobs is obeyed";
    o.jobs = 0;
    EXPECT_EQ(report_slots(o, true), kLibraryThreads);
  }
  size_t in_flight = walks_in_flight(machine);
  EXPECT_GE(in_flight, static_cast<size_t>(kMinWalksInFlight));
  EXPECT_LE(in_flight, kMaxWalksInFlight);
}

TEST_F(Report, NoPingMeansStatusOneAndNoReport) {
  // With this set, pings are refused as a whole, which is different from one block that cannot be
  // reached: the run ends with status 1, not 3, and no tool is started.
  echo.unavailable_ = "Operation not permitted. To allow it, run the program as root.";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run_report(options, platform, out, err), 1);
  EXPECT_EQ(read_stream(err),
            "vantrel: No ping could be sent: Operation not permitted. To allow it, run the program as root.\n");
  EXPECT_EQ(read_stream(out), "");
  EXPECT_TRUE(processes.all.empty());
  std::fclose(out);
  std::fclose(err);
}

// The report mode's screen keeps the cursor where the screen's own rules put
// it, and with no operator a line being read ends at once.
TEST(ReportScreen, CursorFollowsTheScreenAndNoWaitHangs) {
  Screen screen;
  NoInput no_operator;
  // Rows and columns count from 1. 120 characters end in row 2 at column 6, so 115 fill the first
  // row and 5 stand in the second, with the cursor after them.
  screen.print_text(std::string(120, 'x'));
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 6);
  // NoInput yields an empty line at once, and the cursor still moves to the start of the next row,
  // as after a line ended by hand.
  EXPECT_EQ(read_line(no_operator, screen), "");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// The exit statuses and what stdout and stderr hold with them, for a JSON
// report: a block with no route (3, the other block still reported), a
// folder that is no site (0, a warning), an output file that cannot be
// written (1, refused before any ping), and a plain run (0).
TEST_F(Report, ExitStatusesAndTheirReasons) {
  // status, err and the pings sent are checked together, because the point where a run stops shows
  // in all three: an output that cannot be written is refused before any ping, an unreachable
  // block only after trying.
  struct Case {
    const char* name;
    std::vector<std::string> addresses;
    bool site;
    std::string output;  // --output
    int status;
    std::string err;  // stderr, whole
    bool pinged;      // any echo sent
  } cases[] = {
      {"all reached", {"192.0.2.1"}, true, "", 0, "", true},
      {"no route to one block",
       {"10.99.0.1", "192.0.2.1"},
       true,
       "",
       3,
       "vantrel: 10.99.0.0/24 could not be reached: no ping could be sent to it (Network is unreachable)\n"
       "{\"error\": \"10.99.0.0/24 could not be reached: no ping could be sent to it (Network is unreachable)\", "
       "\"address\": \"10.99.0.1\"}\n",
       true},
      {"not a site",
       {"192.0.2.1"},
       false,
       "",
       0,
       "vantrel: warning: this folder is not a site (it has no network/): no radio can be new or gone, and no "
       "alive list is kept\n",
       true},
      {"unwritable output",
       {"192.0.2.1"},
       true,
       "no/such/folder/r.json",
       1,
       "vantrel: the report cannot be written to 'no/such/folder/r.json': No such file or directory\n"
       "{\"error\": \"the report cannot be written to 'no/such/folder/r.json': No such file or directory\", "
       "\"address\": null}\n",
       false},
  };
  echo.unsent["10.99.0."] = ENETUNREACH;
  for (const Case& c : cases) {
    // A folder of its own for each case, in place of the fixture's dir, which always has network/.
    // The relative paths in the run and in the checks mean this one.
    TempWorkDir site;
    if (c.site) site.make_dir("network");
    site.write("network/10.99.0.txt", " 4\r\n");  // a list the unreachable block keeps
    testing::FakeEcho fresh;
    fresh.answer("192.0.2.1", 12);
    fresh.unsent = echo.unsent;
    Platform p{console, no_operator, fresh, processes, clock, files};
    Options o = options;
    o.report_addresses = c.addresses;
    // With JSON chosen, an error goes to stderr twice, as a line for people and as an object with
    // error and address; the address is null when the fault is not one block's. The warning about
    // a folder that is no site is given as a line only.
    o.report_format = ReportFormat::kJson;
    o.report_output = c.output;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_report(o, p, out, err), c.status) << c.name;
    EXPECT_EQ(read_stream(err), c.err) << c.name;
    std::string json = read_stream(out);
    if (c.output.empty()) {
      EXPECT_EQ(json.substr(0, 1), "[") << c.name << ": stdout is a JSON array whatever happens";
    } else {
      EXPECT_EQ(json, "") << c.name << ": the report goes to the file only";
    }
    EXPECT_EQ(json.find("10.99.0."), std::string::npos) << c.name << ": no rows of the unreached block";
    EXPECT_EQ(json.find("\"192.0.2.1\"") != std::string::npos, c.pinged) << c.name;
    EXPECT_EQ(!fresh.sent().empty(), c.pinged) << c.name;
    // An unreachable block says nothing about its radios, so its list must stay as it was, or .4
    // would count as new in the next report.
    if (c.site) {
      EXPECT_EQ(site.read("network/10.99.0.txt"), " 4\r\n") << c.name << ": the list kept";
    }
    std::fclose(out);
    std::fclose(err);
  }
}

// A radio whose tool ran past its deadline, and one whose tool could not be
// started at all: each named, their rows say so and hold nothing measured,
// the others are reported, status 4 (3 wins over it).
TEST_F(Report, ToolsTimedOutOrNotStartedAreNamed) {
  struct Tools : testing::FakeProcesses {
    // Called from the pass's threads at once.
    ToolEnd run_tool(const ToolRun& run, Console& console) override {
      {
        std::lock_guard<std::mutex> lock(deadlines_mutex);
        deadlines.push_back(run.deadline_seconds);
      }
      ToolEnd end;
      if (run.command_line.find(" 192.0.2.1 ") != std::string::npos) {
        end.timed_out = true;
      } else if (run.command_line.find("192.0.2.7") != std::string::npos) {
        end.not_asked = true;
        end.reason = "its tool could not be started: Resource temporarily unavailable";
      } else {
        return FakeProcesses::run_tool(run, console);
      }
      return end;
    }
    std::mutex deadlines_mutex;
    std::vector<int> deadlines;
  } tools;
  tools.on_run = play_tools;
  echo.answer("192.0.2.9", 1);
  echo.unsent["10.99.0."] = ENETUNREACH;
  Platform p{console, no_operator, echo, tools, clock, files};
  // The first round ends with 4 for radios not asked in full; the second adds a block that cannot
  // be reached, and its 3 takes the place of 4. The messages about the radios must appear in both.
  for (bool unreached : {false, true}) {
    Options o = options;
    o.report_format = ReportFormat::kJson;
    o.tool_timeout = 7;
    if (unreached) o.report_addresses.push_back("10.99.0.1");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(run_report(o, p, out, err), unreached ? 3 : 4);
    std::string said = read_stream(err);
    // A late tool means the radio was asked in part, so the text says not fully asked and names
    // the 7 s; one that never started was not asked, and its own reason is passed through.
    EXPECT_NE(said.find("vantrel: 192.0.2.1 was not fully asked: its tool ran past the 7 s of --tool-timeout and "
                        "was ended\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("vantrel: 192.0.2.7 was not asked: its tool could not be started: Resource temporarily "
                        "unavailable\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("192.0.2.9"), std::string::npos) << said;
    std::string json = read_stream(out);
    // The round trip comes from the ping, so it stays even though the tool was ended; what the
    // tool would have told is null, not an empty text.
    EXPECT_NE(json.find("\"address\": \"192.0.2.1\", \"rtt_ms\": 12, \"mac\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"firmware\": null, \"build\": null, \"hardware\": null, \"snmp\": null, \"alien\": "
                        "false"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"timeout\": true, \"asked\": true}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"timeout\": false, \"asked\": false}"), std::string::npos) << json;
    EXPECT_NE(json.find("\"address\": \"192.0.2.9\""), std::string::npos) << json;
    EXPECT_EQ(json.find("UNKNOWN"), std::string::npos) << json;
    std::fclose(out);
    std::fclose(err);
  }
  // Without this the loop below would pass on an empty list.
  ASSERT_FALSE(tools.deadlines.empty());
  for (int d : tools.deadlines) EXPECT_EQ(d, 7);
}

// --output replaces the file whole and leaves nothing beside it; stdout
// stays empty.
TEST_F(Report, OutputFileIsReplacedWhole) {
  dir.write("r.prom", "old\n");
  options.report_format = ReportFormat::kOpenMetrics;
  options.report_output = "r.prom";
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(run_report(options, platform, out, err), 0);
  EXPECT_EQ(read_stream(out), "");
  std::string metrics = dir.read("r.prom");
  EXPECT_EQ(metrics.rfind("# HELP vantrel_radio_up ", 0), 0u) << metrics;
  // The site label is the working folder's name.
  const std::string site = "site=" + metric_label_value(dir.path().substr(dir.path().rfind('/') + 1));
  EXPECT_NE(metrics.find("vantrel_radio_up{" + site + ",prefix=\"192.0.2.0/24\",address=\"192.0.2.1\"} 1\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("vantrel_block_radios{" + site + ",prefix=\"192.0.2.0/24\"} 2\n"), std::string::npos);
  EXPECT_NE(metrics.find("vantrel_report_exit_status{" + site + "} 0\n"), std::string::npos);
  std::fclose(out);
  std::fclose(err);
}

// The exposition of a reached block with a gone radio, a block given twice,
// a block not reached, hostile device texts and out-of-range answers.
TEST(ReportFormat, OpenMetrics) {
  // The reference row, whose numbers are converted on the way out: 12 ms becomes 0.012 s, quality
  // 87 becomes 0.87, and rates in Mbit/s become bytes per second, so 54 gives 54,000,000 / 8 =
  // 6,750,000 and 5.5 gives 687,500.
  ReportRow up;
  up.prefix = "192.0.2.0/24";
  up.row = 1;
  up.radio.address = "192.0.2.5";
  up.radio.rtt = 12;
  // Quote, backslash and line end must be escaped in a label or they would end or split it. The
  // escape character is shown as its glyph and the byte 0xFF, which is no valid UTF-8, as the
  // replacement character.
  up.radio.hardware = "X\"8\\6\n\x1b\xff";
  up.radio.firmware = "2.5.1";
  up.radio.build = "4410";
  up.radio.mac = "000D8B1A0001";
  up.radio.signal = "-67";
  // The leading blank is skipped: the metric reads -95.
  up.radio.noise = " -95";
  up.radio.quality = "87";
  up.radio.db = "24";
  up.radio.rx = "54";
  up.radio.tx = "5.5";
  up.block = 1;
  up.first_seen_at = 1714000000;
  up.last_seen_at = 1714522600.5;
  // A copy of up, so it keeps the round trip, and differs where the answers are no measurements.
  // 12345 is outside 0 to 100 and N/A is no number; such values give no line at all, not a 0.
  ReportRow odd = up;  // answers that are no measurement
  odd.radio.address = "192.0.2.6";
  odd.radio.hardware = "";
  odd.radio.quality = "12345";
  odd.radio.signal = "N/A";
  odd.radio.noise = odd.radio.db = odd.radio.rx = odd.radio.tx = "";
  // A gone radio has its address, its two times and up as 0. It gets no info line and no round
  // trip, as nothing of it was measured in this sweep.
  ReportRow gone;
  gone.prefix = "192.0.2.0/24";
  gone.radio.address = "192.0.2.9";
  gone.gone = true;
  gone.block = 1;
  gone.first_seen_at = 1713000000;
  gone.last_seen_at = 1714400000;
  // The same radio in pass 0 of the block, while up belongs to pass 1. Both would write the same
  // series, and a series may appear once only, so the later pass is the one written.
  ReportRow earlier = up;  // the block's first pass: its last one counts
  earlier.block = 0;
  // The values after the address are the start, the seconds taken, the radios, new and gone
  // counts, whether the block was reached, the failure and the last success, among others. first
  // and second are passes over one prefix; only the second's 10.25 s, 2, 0 and 1 may show.
  ReportBlock first{"192.0.2.0/24", "192.0.2.1", 1714522500, 9, 1, 1, 0, true, "", 1714522500, true, {}};
  ReportBlock second{"192.0.2.0/24", "192.0.2.1", 1714522600.5, 10.25, 2, 0, 1, true, "", 1714522600.5, true, {}};
  ReportBlock unreached{"10.99.0.0/24",           "10.99.0.1", 1714522610, 4, 0, 0, 0, false,
                        "Network is unreachable", 1714000000,  true,       {}};
  // A last success of 0 means there never was one: that timestamp's line is left out for this
  // block, while its scan success, duration and start are written.
  ReportBlock never{"10.98.0.0/24", "10.98.0.1", 1714522611, 3, 0, 0, 0, false, "Network is unreachable", 0, true, {}};
  ReportRun run{"north", 3, 1714522620.25};
  std::string text = format_report({earlier, up, odd, gone}, {first, second, unreached, never},
                                   ReportFormat::kOpenMetrics, false, run);
  const std::string id = "site=\"north\",prefix=\"192.0.2.0/24\",address=\"192.0.2.5\"";
  const std::string id6 = "site=\"north\",prefix=\"192.0.2.0/24\",address=\"192.0.2.6\"";
  const std::string id9 = "site=\"north\",prefix=\"192.0.2.0/24\",address=\"192.0.2.9\"";
  const std::string block = "site=\"north\",prefix=\"192.0.2.0/24\"";
  const std::string far = "site=\"north\",prefix=\"10.99.0.0/24\"";
  const std::string never_id = "site=\"north\",prefix=\"10.98.0.0/24\"";
  auto family = [](const char* name, const char* help) {
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
  };
  // The text is compared whole, which fixes the order of the metrics and keeps the lines of one
  // metric together under its header. The blocks not reached have no lines for radios, new, gone
  // or not asked, since a 0 there would read as an empty block.
  EXPECT_EQ(
      text,
      family("vantrel_radio_up",
             "1 when the radio answered the last sweep of its block, 0 when it answered "
             "one within --keep-gone days and not this one.") +
          "vantrel_radio_up{" + id + "} 1\n" + "vantrel_radio_up{" + id6 + "} 1\n" + "vantrel_radio_up{" + id9 +
          "} 0\n" + family("vantrel_radio_info", "The radio's descriptions as it answered the last sweep; always 1.") +
          "vantrel_radio_info{" + id +
          ",firmware=\"2.5.1\",build=\"4410\",hardware=\"X\\\"8\\\\6\\n\xe2\x86\x90\xef\xbf\xbd\","
          "mac=\"000D8B1A0001\",hostname=\"\"} 1\n"
          "vantrel_radio_info{" +
          id6 + ",firmware=\"2.5.1\",build=\"4410\",hardware=\"\",mac=\"000D8B1A0001\",hostname=\"\"} 1\n" +
          family("vantrel_radio_first_seen_timestamp_seconds",
                 "When the radio first answered a report of the site (kept in its report state).") +
          "vantrel_radio_first_seen_timestamp_seconds{" + id + "} 1714000000\n" +
          "vantrel_radio_first_seen_timestamp_seconds{" + id6 + "} 1714000000\n" +
          "vantrel_radio_first_seen_timestamp_seconds{" + id9 + "} 1713000000\n" +
          family("vantrel_radio_last_seen_timestamp_seconds", "Start of the last sweep the radio answered.") +
          "vantrel_radio_last_seen_timestamp_seconds{" + id + "} 1714522600.5\n" +
          "vantrel_radio_last_seen_timestamp_seconds{" + id6 + "} 1714522600.5\n" +
          "vantrel_radio_last_seen_timestamp_seconds{" + id9 + "} 1714400000\n" +
          family("vantrel_radio_rtt_seconds", "Round trip of the radio's echo reply in the last sweep.") +
          "vantrel_radio_rtt_seconds{" + id + "} 0.012\n" + "vantrel_radio_rtt_seconds{" + id6 + "} 0.012\n" +
          family("vantrel_radio_signal_dbm", "Signal level the radio reports (modes 2 and 3).") +
          "vantrel_radio_signal_dbm{" + id + "} -67\n" +
          family("vantrel_radio_noise_dbm", "Noise level the radio reports (modes 2 and 3).") +
          "vantrel_radio_noise_dbm{" + id + "} -95\n" +
          family("vantrel_radio_quality_ratio",
                 "Link quality the radio reports, 0 to 1 (modes 2 and 3; an answer outside 0..100 % is left "
                 "out).") +
          "vantrel_radio_quality_ratio{" + id + "} 0.87\n" +
          family("vantrel_radio_snr_db", "The dB value of the radio's dB/RX/TX (mode 3).") + "vantrel_radio_snr_db{" +
          id + "} 24\n" +
          family("vantrel_radio_rx_rate_bytes_per_second",
                 "Receive rate of the radio's dB/RX/TX (mode 3), from its Mbit/s.") +
          "vantrel_radio_rx_rate_bytes_per_second{" + id + "} 6750000\n" +
          family("vantrel_radio_tx_rate_bytes_per_second",
                 "Transmit rate of the radio's dB/RX/TX (mode 3), from its Mbit/s.") +
          "vantrel_radio_tx_rate_bytes_per_second{" + id + "} 687500\n" +
          family("vantrel_block_scan_success",
                 "1 when the last scan of the block reached it, 0 when not one ping could be sent to it.") +
          "vantrel_block_scan_success{" + block + "} 1\n" + "vantrel_block_scan_success{" + far + "} 0\n" +
          "vantrel_block_scan_success{" + never_id + "} 0\n" +
          family("vantrel_block_scan_duration_seconds", "Time the last sweep and identification of the block took.") +
          "vantrel_block_scan_duration_seconds{" + block + "} 10.25\n" + "vantrel_block_scan_duration_seconds{" + far +
          "} 4\n" + "vantrel_block_scan_duration_seconds{" + never_id + "} 3\n" +
          family("vantrel_block_last_scan_timestamp_seconds", "When the last sweep of the block started.") +
          "vantrel_block_last_scan_timestamp_seconds{" + block + "} 1714522600.5\n" +
          "vantrel_block_last_scan_timestamp_seconds{" + far + "} 1714522610\n" +
          "vantrel_block_last_scan_timestamp_seconds{" + never_id + "} 1714522611\n" +
          family("vantrel_block_last_success_timestamp_seconds",
                 "When the last sweep that reached the block started (kept in the site's report state).") +
          "vantrel_block_last_success_timestamp_seconds{" + block + "} 1714522600.5\n" +
          "vantrel_block_last_success_timestamp_seconds{" + far + "} 1714000000\n" +
          family("vantrel_block_radios", "Radios that answered the last sweep of the block.") +
          "vantrel_block_radios{" + block + "} 2\n" +
          family("vantrel_block_new", "Radios of the block not in the alive list of its sweep before.") +
          "vantrel_block_new{" + block + "} 0\n" +
          family("vantrel_block_gone",
                 "Radios of the block seen within --keep-gone days that did not answer the last sweep.") +
          "vantrel_block_gone{" + block + "} 1\n" +
          family("vantrel_block_radios_not_asked",
                 "Radios of the block whose tools could not be started (the system was short of processes, "
                 "descriptors or terminals).") +
          "vantrel_block_radios_not_asked{" + block + "} 0\n" +
          family("vantrel_report_exit_status",
                 "Exit status of the report run: 0 done, 1 failed, 3 a block not reached, 4 radios or input "
                 "skipped.") +
          "vantrel_report_exit_status{site=\"north\"} 3\n" +
          family("vantrel_report_timestamp_seconds", "When the report run wrote these metrics.") +
          "vantrel_report_timestamp_seconds{site=\"north\"} 1714522620.25\n");
  EXPECT_EQ(format_report({}, {}, ReportFormat::kOpenMetrics, false), "");
}

TEST(ReportFormat, JsonStrings) {
  // Input is held in std::string, since one case contains a null byte and needs its length, 7,
  // given. Some literals are split in two because a hex escape would otherwise take in the
  // characters after it: \xff and b would be read as one number.
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "3.6.2", R"("3.6.2")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"line ends and tab", "a\r\n\tb", R"("a\r\n\tb")"},
      {"other controls, DEL", std::string("\x1b[2J\x07\x7f\0", 7), R"("\u001b[2J\u0007\u007f\u0000")"},
      {"C1 controls",
       "\xc2\x9b"
       "1m",
       R"("\u009b1m")"},
      {"valid UTF-8 stays", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\xa1",
       "\"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x93\xa1\""},
      {"lone high byte",
       "a\xff"
       "b",
       R"("a\ufffdb")"},
      {"cut sequence", "a\xc3", R"("a\ufffd")"},
      {"broken sequence", "\xc3(", R"("\ufffd(")"},
      {"overlong", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.name;
}

TEST(ReportFormat, CsvFields) {
  // Commas, quotes, line ends, control characters and a blank at the start call for quotes around
  // the field, and inner quotes are doubled. A blank inside the text does not, as VERSION 1.?.?
  // shows. csv_field leaves the escape byte as it is; the glyph for it is seen only in what
  // format_report writes.
  struct Case {
    std::string text;
    std::string csv;
  } cases[] = {
      {"3.6.2", "3.6.2"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"esc\x1b", "\"esc\x1b\""},
      {" lead", "\" lead\""},
      {"VERSION 1.?.?", "VERSION 1.?.?"},
  };
  for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.csv) << c.text;
}

// A device text that a spreadsheet would evaluate is written as text: a
// leading ' before =, +, -, @, tab or CR; numbers such as a signal of -67
// stay numbers. The description "X =1+2 build @SUM(A1) [-2+3]" gives the
// firmware, build and hardware of the first row.
TEST(ReportFormat, CsvFormulasStayText) {
  struct Case {
    std::string text;
    std::string csv;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"-2+3", "'-2+3"},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"\tx", "'\xe2\x97\x8bx"},  // and the tab as its glyph
      {"\rx", "'\xe2\x99\xaax"},
      {"=a,b", "\"'=a,b\""},
      {"-", "'-"},
      {"-67", "-67"},  // a signal
      {"+5", "+5"},
      {"-3.5", "-3.5"},
      {"1=1", "1=1"},  // only the first character counts
      {"3.6.2", "3.6.2"},
  };
  // The text goes in twice, as signal and as firmware, so a measured field and a descriptive one
  // are shown to get the same treatment. A leading sign is left alone only when the whole text is
  // a number: -67 stays, -2+3 gets the '.
  for (const Case& c : cases) {
    ReportRow r;
    r.prefix = "192.0.2.0/24";
    r.row = 1;
    r.radio.address = "192.0.2.5";
    r.radio.signal = c.text;
    r.radio.firmware = c.text;
    std::string csv = format_report({r}, ReportFormat::kCsv, false);
    std::string expected =
        "192.0.2.0/24,1,192.0.2.5,0,,,," + c.csv + ",,,,," + c.csv + ",,,false,false,false,false,,,false,true\r\n";
    EXPECT_EQ(csv.substr(csv.find("\r\n") + 2), expected) << c.text;
  }
}

// One hostile device text through the three formats, and a gone device
// beside it.
TEST(ReportFormat, DeviceTextsAreData) {
  // r answered, g is gone with a known last answer, unknown is gone without one. JSON has to keep
  // two things apart: a value that came back empty and one that was not measured.
  ReportRow r;
  r.prefix = "192.0.2.0/24";
  r.row = 1;
  r.radio.address = "192.0.2.5";
  r.radio.rtt = 0.3f;
  r.radio.firmware = "1\"q,\x1b[31m\xff";
  r.radio.hardware = "X86";
  r.radio.snmp_ok = 1;
  r.is_new = true;
  r.scanned_at = "2024-05-01T02:15:00+02:00";
  r.last_seen = r.scanned_at;
  ReportRow g;
  g.prefix = "192.0.2.0/24";
  g.radio.address = "192.0.2.9";
  g.gone = true;
  g.alien = true;
  g.scanned_at = r.scanned_at;
  g.last_seen = "2024-04-30T23:50:00+02:00";
  ReportRow unknown = g;  // gone, its last answer not known
  unknown.radio.address = "192.0.2.10";
  unknown.alien = false;
  unknown.last_seen.clear();
  std::vector<ReportRow> rows{r, g, unknown};

  // Empty answers of r are empty strings in JSON, while the gone rows have null for the row
  // number, the measurements, snmp, timeout and asked. alien, new and gone stay true or false,
  // since they are known without an answer.
  std::string json = format_report(rows, ReportFormat::kJson, false);
  EXPECT_EQ(json,
            "[\n  {\"prefix\": \"192.0.2.0/24\", \"row\": 1, \"address\": \"192.0.2.5\", \"rtt_ms\": 0.3, "
            "\"mac\": \"\", \"hostname\": \"\", \"quality\": \"\", \"signal\": \"\", \"noise\": \"\", \"db\": \"\", "
            "\"rx\": \"\", \"tx\": \"\", \"firmware\": \"1\\\"q,\\u001b[31m\\ufffd\", \"build\": \"\", "
            "\"hardware\": \"X86\", \"snmp\": true, \"alien\": false, \"new\": true, \"gone\": false, "
            "\"scanned_at\": \"2024-05-01T02:15:00+02:00\", \"last_seen\": \"2024-05-01T02:15:00+02:00\", \"timeout\": "
            "false, "
            "\"asked\": true},\n"
            "  {\"prefix\": \"192.0.2.0/24\", \"row\": null, \"address\": \"192.0.2.9\", \"rtt_ms\": null, "
            "\"mac\": null, \"hostname\": null, \"quality\": null, \"signal\": null, \"noise\": null, \"db\": null, "
            "\"rx\": null, \"tx\": null, \"firmware\": null, \"build\": null, \"hardware\": null, \"snmp\": null, "
            "\"alien\": true, \"new\": false, \"gone\": true, \"scanned_at\": \"2024-05-01T02:15:00+02:00\", "
            "\"last_seen\": \"2024-04-30T23:50:00+02:00\", \"timeout\": null, \"asked\": null},\n"
            "  {\"prefix\": \"192.0.2.0/24\", \"row\": null, \"address\": \"192.0.2.10\", \"rtt_ms\": null, "
            "\"mac\": null, \"hostname\": null, \"quality\": null, \"signal\": null, \"noise\": null, \"db\": null, "
            "\"rx\": null, \"tx\": null, \"firmware\": null, \"build\": null, \"hardware\": null, \"snmp\": null, "
            "\"alien\": false, \"new\": false, \"gone\": true, \"scanned_at\": \"2024-05-01T02:15:00+02:00\", "
            "\"last_seen\": null, \"timeout\": null, \"asked\": null}\n]\n");
  EXPECT_EQ(format_report({}, ReportFormat::kJson, false), "[]\n");

  // CSV has no null: an empty field stands for an empty answer and for a value not measured alike,
  // and here the gone column tells which. The firmware is quoted for its comma, its inner quote
  // doubled and the escape drawn as a glyph.
  std::string csv = format_report(rows, ReportFormat::kCsv, false);
  EXPECT_EQ(
      csv,
      "prefix,row,address,rtt_ms,mac,hostname,quality,signal,noise,db,rx,tx,firmware,build,hardware,snmp,alien,new,"
      "gone,scanned_at,last_seen,timeout,asked\r\n"
      "192.0.2.0/24,1,192.0.2.5,0.3,,,,,,,,,\"1\"\"q,\xe2\x86\x90[31m\xff\",,X86,true,false,true,false,"
      "2024-05-01T02:15:00+02:00,2024-05-01T02:15:00+02:00,false,true\r\n"
      "192.0.2.0/24,,192.0.2.9,,,,,,,,,,,,,,true,false,true,2024-05-01T02:15:00+02:00,2024-04-30T23:50:00+02:00,,\r\n"
      "192.0.2.0/24,,192.0.2.10,,,,,,,,,,,,,,false,false,true,2024-05-01T02:15:00+02:00,,,\r\n");
  // The escape is shown, not obeyed, in a file as on a terminal.
  EXPECT_EQ(format_report(rows, ReportFormat::kCsv, true), csv);

  std::string text = format_report({r, g}, ReportFormat::kText, false);
  // This is 13 bytes long but 10 columns wide: the arrow takes three bytes and the no-break space
  // two. The table pads by columns, so the header firmware, 8 wide, is followed by 4 blanks, 2 to
  // fill up and 2 between columns.
  std::string firmware_shown = "1\"q,\xe2\x86\x90[31m\xc2\xa0";  // ESC and 0xFF as the table draws them
  EXPECT_EQ(
      text,
      "prefix        row  address    rtt_ms  mac  hostname  quality  signal  noise  db  rx  tx  firmware    build  "
      "hardware  snmp  alien  new  gone  scanned_at                 last_seen                  timeout  asked\n"
      "192.0.2.0/24    1  192.0.2.5     0.3  -    -         -        -       -      -   -   -   " +
          firmware_shown +
          "  -      X86       yes   no     yes  no    2024-05-01T02:15:00+02:00  2024-05-01T02:15:00+02:00  no       "
          "yes\n"
          "192.0.2.0/24    -  192.0.2.9       -  -    -         -        -       -      -   -   -   -           -      "
          "-         -     yes    no   yes   2024-05-01T02:15:00+02:00  2024-04-30T23:50:00+02:00  -        -\n");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

TEST(ReportState, FileKeepsItsLineEndsAndDropsWhatIsNoEntry) {
  // An entry is a kind, a key and times in seconds: one time for a block, the first and then the
  // last for a radio.
  const std::string crlf = "block,192.0.2.0/24,1714522600.5\r\nradio,192.0.2.5,1714000000,1714522600.5\r\n";
  // The added lines each fail: x is no time, 300 no part of an address, foo no block, junk no
  // entry, and the last has one time too many. They are dropped without giving up the good lines
  // before them.
  ReportState state = parse_report_state(crlf +
                                         "radio,192.0.2.6,x,1\r\nradio,300.0.2.7,1,2\r\nblock,foo,1\r\n"
                                         "junk\r\nradio,192.0.2.8,1,2,3\r\n");
  EXPECT_EQ(state.radios.size(), 1u);
  EXPECT_EQ(state.radios["192.0.2.5"], (RadioSeen{1714000000, 1714522600.5}));
  EXPECT_EQ(state.blocks["192.0.2.0/24"], 1714522600.5);
  // Writing gives back the good lines byte for byte, with the line end the text came with: CR LF
  // here, LF below.
  EXPECT_EQ(format_report_state(state), crlf);
  const std::string lf = "block,192.0.2.0/24,5\nradio,192.0.2.5,1,5\n";
  EXPECT_EQ(format_report_state(parse_report_state(lf)), lf);
  EXPECT_TRUE(parse_report_state("").crlf) << "a new file gets the lists' CR LF";
}

// The state is read only when no other user could have changed it: a file
// of another user, one group or others may write, another user's link and
// anything but a plain file are refused, never read.
TEST(ReportState, ReadOnlyWhatNoOtherUserCouldChange) {
  TempWorkDir dir;
  dir.make_dir("network");
  const std::string path = "network/report_state.dat";
  const std::string entry = "radio,192.0.2.5,1,2\r\n";
  struct Case {
    const char* name;
    std::function<void()> make;
    bool read;  // the state is read (or empty when missing)
    size_t radios;
    std::string why;  // part of the reason when refused
  } cases[] = {
      {"missing", [] {}, true, 0, ""},
      {"the operator's, 0644",
       [&] {
         dir.write(path, entry);
         chmod(path.c_str(), 0644);
       },
       true, 1, ""},
      {"group-writable",
       [&] {
         dir.write(path, entry);
         chmod(path.c_str(), 0664);
       },
       false, 0, "can be written by other users"},
      {"world-writable",
       [&] {
         dir.write(path, entry);
         chmod(path.c_str(), 0646);
       },
       false, 0, "can be written by other users"},
      {"a FIFO", [&] { mkfifo(path.c_str(), 0600); }, false, 0, "is a FIFO, not a plain file"},
      {"a folder", [&] { mkdir(path.c_str(), 0700); }, false, 0, "is a folder, not a plain file"},
      {"another user's file",
       [&] {
         dir.write(path, entry);
         (void)chown(path.c_str(), 65534, 65534);
       },
       false, 0, "is owned by"},
      {"another user's link",
       [&] {
         dir.write("network/real.dat", entry);
         (void)symlink("real.dat", path.c_str());
         (void)lchown(path.c_str(), 65534, 65534);
       },
       false, 0, "is a link owned by"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    if (name.rfind("another user", 0) == 0 && geteuid() != 0) continue;  // giving a file away needs root
    // Clears what the case before left at path: remove takes a file, a FIFO or the link itself,
    // not its target, and rmdir an empty folder. A call that finds nothing to remove just fails,
    // and its result is not looked at.
    std::remove(path.c_str());
    rmdir(path.c_str());
    c.make();
    std::string error;
    // No value means refused, and error says why; a missing file is no refusal and gives an empty
    // state. The FIFO has no writer, so a plain blocking open for reading would wait and hang the
    // test.
    std::optional<ReportState> state = read_report_state(path, &error);
    EXPECT_EQ(state.has_value(), c.read) << c.name << ": " << error;
    if (state) {
      EXPECT_EQ(state->radios.size(), c.radios) << c.name;
    } else {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
  }
}

// One block's pass brought into the state: what stays gone, what is
// forgotten, what comes back, and a block not reached.
TEST(ReportState, GoneRadiosStayUntilForgotten) {
  // Times are in seconds, and kNow is the start of the sweep. With 7 days kept, a last answer 6
  // days back stays and one 8 days back is dropped; with 0 days even one of 300 s ago is dropped.
  constexpr double kNow = 1714522600, kDay = 86400;
  struct Case {
    const char* name;
    int keep_days;
    RadioSeen before;  // of 192.0.2.9 in the state
    bool answers;      // 192.0.2.9 answers this sweep
    bool reached;
    bool row;   // 192.0.2.9 has a row
    bool kept;  // 192.0.2.9 is still in the state
    RadioSeen after;
  } cases[] = {
      {"seen 6 days ago, kept a week",
       7,
       {kNow - 30 * kDay, kNow - 6 * kDay},
       false,
       true,
       true,
       true,
       {kNow - 30 * kDay, kNow - 6 * kDay}},
      {"seen 8 days ago: forgotten", 7, {kNow - 30 * kDay, kNow - 8 * kDay}, false, true, false, false, {}},
      {"kept for no day: forgotten at once", 0, {kNow - 300, kNow - 300}, false, true, false, false, {}},
      {"answers again: its first seen stays",
       7,
       {kNow - 30 * kDay, kNow - 3 * kDay},
       true,
       true,
       true,
       true,
       {kNow - 30 * kDay, kNow}},
      {"block not reached: nothing changes",
       7,
       {kNow - 30 * kDay, kNow - 8 * kDay},
       false,
       false,
       false,
       true,
       {kNow - 30 * kDay, kNow - 8 * kDay}},
  };
  for (const Case& c : cases) {
    ReportState state;
    state.radios["192.0.2.9"] = c.before;
    state.radios["198.51.100.9"] = {1, 2};  // another block's: never touched
    state.blocks["192.0.2.0/24"] = kNow - 600;
    const ReportState before = state;
    // The 0 before true is last_success_at, which apply_report_state fills in: kNow for a reached
    // block, or the kNow - 600 from the state when it was not.
    ReportBlock block{"192.0.2.0/24", "192.0.2.1", kNow, 3, 1, 0, 0, c.reached, "", 0, true, {}};
    std::vector<ReportRow> rows;
    if (c.reached) {
      for (const char* address : {"192.0.2.1", "192.0.2.9"}) {
        if (std::string(address) == "192.0.2.9" && !c.answers) continue;
        ReportRow row;
        row.prefix = block.prefix;
        row.radio.address = address;
        rows.push_back(row);
      }
    }
    // Changes state, block and rows in place and may add rows for gone radios. The function passed
    // in tells whether an address is an alien, needed because a row made from the state has no
    // sweep to take the mark from.
    apply_report_state(state, block, rows, c.keep_days, [](const std::string& a) { return a == "192.0.2.9"; });
    if (!c.reached) {
      // Silence from a block that could not be reached proves nothing, so even an entry 8 days old
      // is kept, which a reached block would drop.
      EXPECT_EQ(state, before) << c.name;
      EXPECT_EQ(block.last_success_at, kNow - 600) << c.name;
      EXPECT_TRUE(rows.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(block.last_success_at, kNow) << c.name;
    EXPECT_EQ(state.blocks["192.0.2.0/24"], kNow) << c.name;
    EXPECT_EQ(state.radios["198.51.100.9"], (RadioSeen{1, 2})) << c.name;
    EXPECT_EQ(state.radios["192.0.2.1"], (RadioSeen{kNow, kNow})) << c.name << ": a new radio";
    // count is used because operator[] would add .9 and make it look kept.
    EXPECT_EQ(state.radios.count("192.0.2.9") == 1, c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(state.radios["192.0.2.9"], c.after) << c.name;
    }
    auto row =
        std::find_if(rows.begin(), rows.end(), [](const ReportRow& r) { return r.radio.address == "192.0.2.9"; });
    // A fatal check, because row is dereferenced below and must then point at a row.
    ASSERT_EQ(row != rows.end(), c.row) << c.name;
    EXPECT_EQ(rows.front().radio.address, "192.0.2.1") << c.name << ": in address order";
    if (!c.row) continue;
    EXPECT_EQ(row->gone, !c.answers) << c.name;
    EXPECT_EQ(row->alien, !c.answers) << c.name << ": a kept gone row is marked as its address is";
    EXPECT_EQ(row->first_seen_at, c.after.first_seen) << c.name;
    EXPECT_EQ(row->last_seen_at, c.after.last_seen) << c.name;
    EXPECT_EQ(row->last_seen, iso8601_time(c.after.last_seen)) << c.name;
    EXPECT_EQ(block.gone_radios, c.answers ? 0 : 1) << c.name;
  }
}

// Run after run: a radio that stopped answering stays gone, with the time
// it last answered, also once the alive list no longer names it; the state
// is kept in network/ and a state file others could change is skipped,
// left as it is, with status 4.
TEST_F(Report, GoneStaysGoneRunAfterRun) {
  options.report_format = ReportFormat::kJson;
  // Each call is a run of its own on the fixture's folder. What a later run knows of .7 it has
  // read from the files there, the alive list and report_state.dat.
  auto run = [&](bool seven_answers, std::string* err_text = nullptr) {
    testing::FakeEcho fresh;
    fresh.answer("192.0.2.1", 12);
    if (seven_answers) fresh.answer("192.0.2.7", 0.3);
    Platform p{console, no_operator, fresh, processes, clock, files};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = run_report(options, p, out, err);
    std::string json = read_stream(out);
    if (err_text != nullptr) *err_text = read_stream(err);
    std::fclose(out);
    std::fclose(err);
    return std::make_pair(status, json);
  };
  // Cuts out the object around the address by the nearest { before and } after it, which works
  // because a row holds no inner braces.
  auto row_of = [](const std::string& json, const std::string& address) {
    size_t at = json.find("\"address\": \"" + address + "\"");
    if (at == std::string::npos) return std::string();
    size_t start = json.rfind('{', at);
    return json.substr(start, json.find('}', at) - start + 1);
  };
  auto [status1, first] = run(true);
  EXPECT_EQ(status1, 0);
  const std::string seen = row_of(first, "192.0.2.7");
  const size_t seen_from = seen.find("\"last_seen\": ");
  const std::string seen_at = seen.substr(seen_from, seen.find(',', seen_from) - seen_from);
  EXPECT_NE(seen.find("\"gone\": false"), std::string::npos) << seen;
  EXPECT_NE(dir.read("network/report_state.dat").find("radio,192.0.2.7,"), std::string::npos);
  // In run 2 .7 is gone by the alive list of run 1. That run writes a list without it, so in run 3
  // only the state can still name it.
  for (int n = 2; n <= 3; ++n) {
    auto [status, json] = run(false);
    EXPECT_EQ(status, 0);
    const std::string gone = row_of(json, "192.0.2.7");
    EXPECT_NE(gone.find("\"gone\": true"), std::string::npos) << "run " << n << ": " << json;
    EXPECT_NE(gone.find(seen_at), std::string::npos) << "run " << n << ": " << gone;
  }
  EXPECT_EQ(dir.read("network/192.0.2.txt"), " 1\r\n") << "the alive list no longer names it";
  // An answer ends the gone mark at once and puts .7 back in the alive list, on which the last run
  // below relies.
  auto [status4, back] = run(true);
  EXPECT_EQ(status4, 0);
  EXPECT_NE(row_of(back, "192.0.2.7").find("\"gone\": false"), std::string::npos) << back;

  // The content is kept to show that a refused state file is not rewritten either: 0664 lets the
  // group write, so the run neither uses nor changes it.
  const std::string kept = dir.read("network/report_state.dat");
  chmod("network/report_state.dat", 0664);
  std::string err;
  auto [status5, refused] = run(false, &err);
  EXPECT_EQ(status5, 4);
  EXPECT_EQ(err,
            "vantrel: the report state is skipped: 'network/report_state.dat' can be written by other users, who "
            "could make radios gone or keep them; chmod go-w 'network/report_state.dat'\n"
            "{\"error\": \"the report state is skipped: 'network/report_state.dat' can be written by other users, who "
            "could make radios gone or keep them; chmod go-w 'network/report_state.dat'\", \"address\": null}\n");
  EXPECT_EQ(dir.read("network/report_state.dat"), kept);
  EXPECT_NE(row_of(refused, "192.0.2.7").find("\"gone\": true"), std::string::npos)
      << "gone since the sweep before, by the alive list";
}

}  // namespace
}  // namespace vantrel
