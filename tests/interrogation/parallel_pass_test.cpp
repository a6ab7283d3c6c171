// The identification pass with several devices asked at once (--jobs): the
// same screen, host table, command lines and files as one at a time, never
// more tools at once than asked, and each device drawn as soon as the ones
// before it are done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "interrogation/command_runner.h"
#include "interrogation_fixture.h"
#include "run/job_pool.h"

namespace vantrel {
namespace {

using testing::InterrogationTest;
using testing::MemoryConsole;

// Every cell as text and colours, one string per row, plus the cursor and
// the colours: what the operator sees.
std::vector<std::string> screen_of(const MemoryConsole& console) {
  std::vector<std::string> rows;
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string row = console.row_text(r) + " |";
    for (int c = 1; c <= kScreenColumns; ++c) {
      const testing::Cell& cell = console.cell(r, c);
      row += "0123456789abcdef"[cell.fg & 15];
      row += "0123456789abcdef"[cell.bg & 15];
    }
    rows.push_back(row);
  }
  rows.push_back("cursor " + std::to_string(console.cursor_row()) + "," + std::to_string(console.cursor_column()) +
                 " colours " + std::to_string(console.foreground()) + "/" + std::to_string(console.background()));
  return rows;
}

// Every field of every octet, one string per octet.
std::vector<std::string> table_of(const HostTable& h) {
  std::vector<std::string> rows;
  for (int n = 0; n < kHostSlots; ++n) {
    rows.push_back(std::to_string(n) + "|" + std::to_string(h[n].alive) + "|" + std::to_string(h[n].snmp_ok) + "|" +
                   h[n].description + "|" + h[n].firmware + "|" + h[n].build + "|" + h[n].hardware + "|" + h[n].mac +
                   "|" + std::to_string(h[n].card_count) + "|" + h[n].quality + "|" + h[n].signal + "|" + h[n].noise +
                   "|" + h[n].db + "|" + h[n].rx + "|" + h[n].tx);
  }
  return rows;
}

struct PassResult {
  std::vector<std::string> screen;
  std::vector<std::string> table;
  std::vector<std::string> commands;  // sorted: the order differs with jobs
  std::string target_address;
  std::string tmp_files;
  std::vector<std::string> progress;  // what the progress listener was told
};

class ParallelPass : public InterrogationTest {
 protected:
  // A block with every path of the pass: more progress lines than the
  // screen has rows, tools that write on their terminal (line ends, TAB,
  // BS, a line longer than a row), and an octet asked only for its
  // management values.
  void build_block() {
    s.alien_list[7] = address(2);
    for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) alive(n);
    alive(2);
    snmp_answer(1, "\"StarOS 3.7.0 build 4502 dual-radio [XSCALE-2R]\"\n");
    management_answer(1, testing::kRealManagementAnswer);
    extended_answer(1, testing::kRealExtendedAnswer);
    snmp_answer(3, "\"Linux war-platform 2.4\"\n");
    vendor_answer(4, "Connected to 192.0.2.4\nStarOS 2.4.8 build 3120 legacy [X86-CPE]\n");
    vendor_answer(5, "Server reported an error: unknown command -sysinfo\n");
    vendor_answer(6, "Unable to talk with server\n");
    snmp_answer(7, "No Such Instance currently exists at this OID\n");
    snmp_answer(8, "\"StarOS 3.7.0 build 4502 multi-card [XSCALE-MC]\"\n");
    management_answer(8, "1\n\"wpci0:wpci1\"\n3\n90\n-57\n-97\n");
    snmp_answer(9, "\"Box 7\"\n");
    management_answer(9, "1\n\"00 0D 8B 1A 00 09 \"\n1\n12345\n-70\n-96\n");
    snmp_answer(10, "\"StarOS 3.6.2 build 4410 cpe [MIPS-CPE]\"\n");  // no management table
    snmp_answer(11, "\"Short\"\n");
    // Asked in an earlier pass and silent to the echo now: its management
    // values go on the line of octet 11.
    s.host[30].snmp_ok = 1;
    management_answer(30, "1\n\"00 0D 8B 1A 00 1E \"\n1\n55\n-66\n-90\n");
    for (int n = 100; n < 160; ++n) {
      alive(n);
      snmp_answer(n, "\"StarOS 3.6.2 build " + std::to_string(4000 + n) + " cpe [MIPS-CPE]\"\n");
      management_answer(
          n, "1\n\"00 0D 8B 1A 01 " + std::to_string(n - 90) + " \"\n1\n" + std::to_string(n - 60) + "\n-70\n-96\n");
      extended_answer(n, "1\n\"wlan1\"\n3\n4\n5\n6\n7\n18\n36\n" + std::to_string(n) + "\n");
    }
    alive(254);
    s.host[254].build = "kept";  // a field no path of octet 254 assigns
  }

  // What the tools write on their terminal.
  static std::string terminal_output(const std::string& line) {
    size_t at = line.find(" 192.0.2.") + 1;
    std::string address = line.substr(at, line.find(' ', at) - at);
    bool snmp = line.rfind("snmpwalk", 0) == 0;
    if (snmp &&
        (address == "192.0.2.4" || address == "192.0.2.5" || address == "192.0.2.6" || address == "192.0.2.254")) {
      return "Timeout: No Response from " + address + "\n";
    }
    if (snmp && address == "192.0.2.10" && line.find(".info.txt") != std::string::npos) {
      return "snmpwalk: no such object\tat\bT this OID\r\n";
    }
    if (snmp && address == "192.0.2.150" && line.find(".apinfo.txt") != std::string::npos) {
      return std::string(130, '#') + "\b\b\b\r--";
    }
    if (!snmp && address == "192.0.2.6") return "\tUnable to connect\n\n";
    return "";
  }

  // One pass with `jobs` from the block's starting state, on a console and
  // processes of its own; tools end in a different order than they start.
  PassResult pass_with(const Session& start, int jobs) {
    auto platform = std::make_unique<testing::TestPlatform>();
    platform->console.set_color(kLightGrey, kBlue);
    platform->console.print_text("left from the sweep");
    platform->processes.terminal_output = &ParallelPass::terminal_output;
    platform->processes.on_run = [this](const std::string& line) {
      // Lower octets take longer, so later octets are done first.
      size_t at = line.find(" 192.0.2.");
      int octet = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 9);
      std::this_thread::sleep_for(std::chrono::microseconds(((300 - octet) % 7) * 300));
      play_tool(line);
    };
    auto session = std::make_unique<Session>(start);
    session->jobs = jobs;
    testing::ProgressLog progress;
    session->progress = &progress;
    EXPECT_EQ(run_identification(*session, platform->platform), Step::kRebuildTable);
    PassResult result;
    result.screen = screen_of(platform->console);
    result.table = table_of(session->host);
    result.commands = platform->processes.waited;
    std::sort(result.commands.begin(), result.commands.end());
    result.target_address = session->target_address;
    for (const DirEntry& e : platform->files.list_folder(kScratchFolder)) result.tmp_files += e.name + " ";
    result.progress = progress.events;
    return result;
  }
};

TEST_F(ParallelPass, SameAsOneAtATime) {
  build_block();
  for (int mode : {kModeFirmware, kModeManagement, kModeExtended}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    s.operating_mode = static_cast<int16_t>(mode);
    PassResult one = pass_with(s, 1);
    ASSERT_GT(one.commands.size(), 60u);
    ASSERT_EQ(one.target_address, "192.0.2.254");
    // Each answering device is started and done in octet order; an octet
    // asked only for its management values is no device of the sweep.
    std::vector<std::string> expected;
    for (int n = 1; n <= 254; ++n) {
      if (s.host[n].alive != 1) continue;
      expected.push_back("start 192.0.2." + std::to_string(n));
      expected.push_back("done 192.0.2." + std::to_string(n));
    }
    ASSERT_GT(expected.size(), 2u);
    EXPECT_EQ(one.progress, expected);
    for (int jobs : {2, 8, 64}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      PassResult many = pass_with(s, jobs);
      EXPECT_EQ(many.screen, one.screen);
      EXPECT_EQ(many.table, one.table);
      EXPECT_EQ(many.commands, one.commands);
      EXPECT_EQ(many.target_address, one.target_address);
      EXPECT_EQ(many.tmp_files, one.tmp_files);
      EXPECT_EQ(many.progress, one.progress);
    }
  }
}

// Blocks every tool until released, counting how many run at once.
class ToolGate {
 public:
  void enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++running_;
    ++started_;
    most_ = std::max(most_, running_);
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    --running_;
  }
  // True when `count` tools are inside at once within the time.
  bool wait_running(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ >= count; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int most() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }
  int started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0, most_ = 0, started_ = 0;
  bool open_ = false;
};

TEST_F(ParallelPass, AtMostJobsToolsAtOnce) {
  for (int n = 1; n <= 12; ++n) {
    alive(n);
    snmp_answer(n, "Thing\n");
  }
  s.jobs = 4;
  ToolGate gate;
  t.processes.on_run = [this, &gate](const std::string& line) {
    gate.enter();
    play_tool(line);
  };
  std::thread pass([this] { run_pass(); });
  EXPECT_TRUE(gate.wait_running(4));
  EXPECT_EQ(gate.started(), 4);  // the other octets wait for a free place
  gate.open();
  pass.join();
  EXPECT_EQ(gate.most(), 4);
  EXPECT_EQ(t.processes.waited.size(), 12u);
  EXPECT_EQ(s.host[12].firmware, "Thing");
}

// A console that keeps what the screen showed at each flush, for another
// thread to wait on.
class WatchedConsole : public MemoryConsole {
 public:
  void flush() override {
    MemoryConsole::flush();
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = screen_text();
    changed_.notify_all();
  }
  bool wait_shown(const std::string& text) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return shown_.find(text) != std::string::npos; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string shown_;
};

TEST_F(ParallelPass, EachOctetIsShownWhenTheOnesBeforeItAreDone) {
  s.operating_mode = kModeManagement;
  s.jobs = 8;
  for (int n : {5, 6, 7}) {
    alive(n);
    snmp_answer(n, "Thing\n");
    management_answer(n, "1\nMAC\n1\n" + std::to_string(n) + "0\n-70\n-96\n");
  }
  WatchedConsole console;
  Platform platform{console, console, t.echo, t.processes, t.clock, t.files};
  bool seen_head_while_it_ran = false, seen_before_later = false;
  t.processes.on_run = [&](const std::string& line) {
    // The head octet's description is on the screen while its next tool
    // still runs.
    if (line.find("192.0.2.5.info") != std::string::npos) {
      seen_head_while_it_ran = console.wait_shown("192.0.2.5   | Ver = Thing...");
    }
    // Octet 7 ends only once octet 5's line is whole on the screen: nothing
    // waits for the end of the pass, nor for later octets.
    if (line.find("192.0.2.7.info") != std::string::npos) {
      seen_before_later = console.wait_shown("192.0.2.5   | Ver = Thing...     1    50  -70  -96");
    }
    play_tool(line);
  };
  run_identification(s, platform);
  EXPECT_TRUE(seen_head_while_it_ran);
  EXPECT_TRUE(seen_before_later);
  EXPECT_EQ(console.text_at(5, 1, 50), "192.0.2.7   | Ver = Thing...     1    70  -70  -96");
}

// The blocks of a report give their chains to one pool: every chain runs on
// one of its `slots` threads whichever block it is of, a chain that waits
// holds up no other block (block A's first radio is answered only once
// block B's last one was), and each block still tells and draws its octets
// in order. Through the SNMP engine each description is started once before
// the chains (no alien's) and walked once.
TEST(SharedPool, BlocksShareItsThreadsAndKeepTheirOrder) {
  testing::TempWorkDir dir;
  const std::vector<std::string> prefixes = {"192.0.2.", "198.51.100.", "203.0.113."};
  constexpr int kRadios = 40;
  constexpr size_t kSlots = 3;
  for (bool library : {false, true}) {
    std::mutex mutex;
    std::condition_variable changed;
    bool last_of_b_answered = false, waited_for_b = false;
    int running = 0, most = 0;
    std::set<std::thread::id> threads;
    // What every radio answers, by tool or engine, with the gate of A's first.
    auto answer = [&](const std::string& address) {
      std::unique_lock<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
      most = std::max(most, ++running);
      if (address == "198.51.100." + std::to_string(kRadios)) {
        last_of_b_answered = true;
        changed.notify_all();
      }
      if (address == "192.0.2.1") {
        waited_for_b = changed.wait_for(lock, std::chrono::seconds(10), [&] { return last_of_b_answered; });
      }
      --running;
      return "\"StarOS 1.0 build 7 cpe [HW-" + address + "]\"\n";
    };
    testing::FakeProcesses processes;
    processes.on_run = [&](const std::string& line) {
      size_t redirect = line.find(" > ");
      if (line.rfind("snmpwalk ", 0) != 0 || redirect == std::string::npos) return;
      std::string address = line.substr(0, line.find(" 1.3.6."));
      address = address.substr(address.rfind(' ') + 1);
      std::ofstream(line.substr(redirect + 3), std::ios::binary) << answer(address);
    };
    testing::FakeSnmpWalks walks;
    walks.on_walk = [&](const SnmpWalkRequest& request) {
      walks.answer(request.address, request.oid, SnmpWalkAnswer{answer(request.address), false, false, ""});
    };
    JobPool pool(kSlots);
    struct Block {
      Session session;
      testing::MemoryConsole console;
      testing::FakeEcho echo;
      testing::InstantClock clock;
      RealFiles files;
      testing::ProgressLog progress;
    };
    std::vector<std::unique_ptr<Block>> blocks;
    for (const std::string& prefix : prefixes) {
      blocks.push_back(std::make_unique<Block>());
      Session& s = blocks.back()->session;
      s.net_prefix = prefix;
      s.operating_mode = kModeFirmware;
      s.jobs = 1;  // the pool's slots are what counts
      s.shared_pool = &pool;
      s.snmp_walks = library ? &walks : nullptr;
      s.progress = &blocks.back()->progress;
      s.alien_list[1] = prefix + "2";
      for (int n = 1; n <= kRadios; ++n) s.host[n].alive = 1;
    }
    std::vector<std::thread> passes;
    for (auto& block : blocks) {
      passes.emplace_back([&processes, b = block.get()] {
        Platform platform{b->console, b->console, b->echo, processes, b->clock, b->files};
        run_identification(b->session, platform);
      });
    }
    for (std::thread& pass : passes) pass.join();
    const char* path = library ? "library" : "snmpwalk";
    EXPECT_TRUE(waited_for_b) << path << ": a waiting chain held up another block";
    EXPECT_LE(threads.size(), kSlots) << path;
    EXPECT_LE(pool.threads(), kSlots) << path;
    EXPECT_LE(most, static_cast<int>(kSlots)) << path;
    for (auto& block : blocks) {
      const Session& s = block->session;
      std::vector<std::string> expected;
      for (int n = 1; n <= kRadios; ++n) {
        expected.push_back("start " + s.net_prefix + std::to_string(n));
        expected.push_back("done " + s.net_prefix + std::to_string(n));
        if (n != 2) {
          EXPECT_EQ(s.host[n].hardware, "HW-" + s.net_prefix + std::to_string(n)) << path;
        }
      }
      EXPECT_EQ(block->progress.events, expected) << path;
      EXPECT_EQ(s.host[2].firmware, "ALIEN");
      EXPECT_NE(block->console.screen_text().find(s.net_prefix + std::to_string(kRadios) + "  | Ver = "),
                std::string::npos)
          << path;
    }
    if (library) {
      EXPECT_TRUE(processes.waited.empty()) << "no tool ran";
      std::vector<std::string> started = walks.started(), walked = walks.walked(), expected;
      for (const std::string& prefix : prefixes) {
        for (int n = 1; n <= kRadios; ++n) {
          if (n != 2) expected.push_back(prefix + std::to_string(n) + " 1.3.6.1.2.1.1.1");
        }
      }
      std::sort(started.begin(), started.end());
      std::sort(walked.begin(), walked.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(started, expected);
      EXPECT_EQ(walked, expected);
    } else {
      EXPECT_EQ(processes.waited.size(), prefixes.size() * (kRadios - 1));
    }
  }
}

}  // namespace
}  // namespace vantrel
