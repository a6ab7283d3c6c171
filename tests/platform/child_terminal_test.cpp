// Outside programs run by the real PosixProcesses through the real /bin/sh:
// each on a terminal of our own, its output drawn on the console it was
// given, its process group ended on every way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/processes/child_groups.h"
#include "platform/processes/posix_processes.h"
#include "support/fakes.h"
#include "support/memory_console.h"

namespace vantrel {
namespace {

using testing::MemoryConsole;
using testing::TempWorkDir;

std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

// Bounded wait until a file holds a line; its first line, or "".
std::string wait_for_line(const TempWorkDir& dir, const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (dir.exists(name)) {
      std::string text = dir.read(name);
      if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A process that is gone, or a zombie nobody has reaped yet: ended either way.
bool ended(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t close = line.rfind(')');
    if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Gone or a zombie at this moment, without waiting.
bool ended_now(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  size_t close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

class ChildTerminal : public ::testing::Test {
 protected:
  TempWorkDir dir;
  MemoryConsole console;
  PosixProcesses processes{console};
};

TEST_F(ChildTerminal, EscapeSequencesAreGlyphsAndTheAnswerFileKeepsItsBytes) {
  console.move_cursor(3, 5);
  console.set_color(kYellow, kBlue);
  processes.run_and_wait(
      "printf '\\033]0;TITLE\\007\\033[2J\\033[?1049h\\033[4h' >&2;"
      " printf 'x\\033[2J\\r\\ny\\n' > answer.txt; echo done >&2",
      console);
  const std::string glyphs = "\x1b]0;TITLE\x07\x1b[2J\x1b[?1049h\x1b[4h";
  EXPECT_EQ(trimmed(console.row_text(3)), "    " + glyphs + "done");
  EXPECT_EQ(console.cell(3, 5).fg, kYellow);
  EXPECT_EQ(console.cell(3, 5).bg, kBlue);
  EXPECT_EQ(console.cursor_row(), 4);
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_EQ(console.clears(), 0);
  EXPECT_EQ(dir.read("answer.txt"), "x\x1b[2J\r\ny\n");
}

// Each flush is seen while the tool may still run: the first part on the
// screen lets the tool go on, which it waits for (at most 5 s).
class GateConsole : public MemoryConsole {
 public:
  explicit GateConsole(const TempWorkDir& dir) : dir_(dir) {}
  void flush() override {
    MemoryConsole::flush();
    if (!opened_ && row_text(1).find("first part") != std::string::npos) {
      dir_.write("gate", "");
      opened_ = true;
    }
  }
  bool opened_ = false;

 private:
  const TempWorkDir& dir_;
};

// With every descriptor taken (as when many tools run at once), a tool is
// not dropped: its start waits until descriptors are free again, then it
// runs on a terminal of its own as ever.
TEST_F(ChildTerminal, AToolShortOfDescriptorsWaitsAndRuns) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's type checks open a pipe of their own on every virtual call they
  // have not seen yet; with no descriptor left they report the call itself.
  GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  // The thread is there before the descriptors run out (starting one, and
  // the sanitizers' own checks, may need a descriptor); it starts the tool
  // once every descriptor is taken.
  std::promise<void> all_taken;
  std::shared_future<void> taken_ready = all_taken.get_future().share();
  int status = -2;
  std::thread tool([&] {
    taken_ready.wait();
    status = processes.run_and_wait("echo run > started.txt; echo shown", console);
  });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  all_taken.set_value();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(dir.exists("started.txt")) << "nothing could start yet";
  for (int fd : taken) close(fd);
  tool.join();
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.exists("started.txt"));
  EXPECT_EQ(trimmed(console.row_text(1)), "shown") << "the tool had its terminal";
}

TEST_F(ChildTerminal, OutputIsShownWhileTheToolRuns) {
  GateConsole live(dir);
  processes.run_and_wait(
      "printf 'first part ' >&2; i=0; while [ ! -e gate ] && [ $i -lt 500 ]; do sleep 0.01;"
      " i=$((i+1)); done; [ -e gate ] && echo 'after the gate' >&2 || echo 'gate never opened' >&2",
      live);
  EXPECT_TRUE(live.opened_);
  EXPECT_EQ(trimmed(live.row_text(1)), "first part after the gate");
}

// What the step drew before a tool is sent before the tool starts, so the
// operator sees a progress line while its tool runs, even a silent tool.
TEST_F(ChildTerminal, TheScreenIsSentBeforeTheToolRuns) {
  struct Recorder : MemoryConsole {
    explicit Recorder(const TempWorkDir& d) : dir(d) {}
    void flush() override {
      MemoryConsole::flush();
      flushes.emplace_back(trimmed(row_text(1)), dir.exists("started"));
    }
    const TempWorkDir& dir;
    std::vector<std::pair<std::string, bool>> flushes;  // row 1, the tool had started
  } recorder(dir);
  recorder.print_text("192.0.2.20  | Ver = ");
  processes.run_and_wait("touch started", recorder);
  ASSERT_FALSE(recorder.flushes.empty());
  EXPECT_EQ(recorder.flushes[0].first, "192.0.2.20  | Ver =");
  EXPECT_FALSE(recorder.flushes[0].second) << "sent only after the tool started";
}

TEST_F(ChildTerminal, TheToolHasATerminalOfItsOwnAndNoInput) {
  const std::string self = std::to_string(getpid()), session = std::to_string(getsid(0));
  struct Case {
    const char* what;
    std::string command;  // prints one line on its terminal
    std::string expected;
  };
  const Case cases[] = {
      {"the size on its output", "stty size <&1", "45 115"},
      {"its controlling terminal is ours", "stty size </dev/tty", "45 115"},
      {"input reads end of file at once", "head -c 1; printf 'eof %s ' $?; readlink /proc/self/fd/0",
       "eof 0 /dev/null"},
      // Bounded by a watchdog: a read that waited would end at 5 s.
      {"reading its terminal gives end of file",
       "sh -c 'read x </dev/tty; echo \"read $?\"' & p=$!; (sleep 5; kill $p 2>/dev/null) & wait $p", "read 1"},
      // Every read of it: a prompt asked again does not hang on the second.
      {"reading its terminal again gives end of file again",
       "sh -c 'read x </dev/tty; read y </dev/tty; read z </dev/tty; echo \"read $?\"' & p=$!;"
       " (sleep 5; kill $p 2>/dev/null) & wait $p",
       "read 1"},
      {"output and error on the terminal, input not",
       "[ -t 0 ] || printf 'in:no '; [ -t 1 ] && printf 'out:tty '; [ -t 2 ] && echo err:tty", "in:no out:tty err:tty"},
      // Its own session and group, of which the shell is the leader.
      {"session and group",
       "s=$(cut -d')' -f2 /proc/$$/stat | cut -d' ' -f4,5); [ \"$s\" = \"$$ $$\" ]"
       " && [ $$ != " +
           self + " ] && [ $$ != " + session + " ] && echo leader",
       "leader"},
      {"a program that cannot start", "vantrel-no-such-program", "sh: 1: vantrel-no-such-program: not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryConsole screen;
    processes.run_and_wait(c.command, screen);
    EXPECT_EQ(trimmed(screen.row_text(1)), c.expected);
  }
}

TEST_F(ChildTerminal, EndingTheGroupsEndsTheToolAndWhatItStarted) {
  std::thread run([this] {
    MemoryConsole screen;
    processes.run_and_wait("echo $$ > shell.pid; sleep 30 & echo $! > sleep.pid; wait", screen);
  });
  std::string shell = wait_for_line(dir, "shell.pid"), sleeper = wait_for_line(dir, "sleep.pid");
  ASSERT_FALSE(shell.empty());
  ASSERT_FALSE(sleeper.empty());
  end_child_groups();
  run.join();  // returns once the group is gone
  EXPECT_TRUE(ended(std::stoi(shell)));
  EXPECT_TRUE(ended(std::stoi(sleeper)));
}

// When the tool's first process ends, its group ends with it: a background
// child that ignores the hang-up does not outlive the run.
TEST_F(ChildTerminal, NothingOfTheToolOutlivesIt) {
  processes.run_and_wait("(trap '' HUP; exec sleep 600) & echo $! > child.pid", console);
  std::string child = wait_for_line(dir, "child.pid");
  ASSERT_FALSE(child.empty());
  EXPECT_TRUE(ended(std::stoi(child)));
}

TEST_F(ChildTerminal, WhatTheShellLeftBehindIsNotWaitedFor) {
  // The shell ends at once; a program it started still holds the terminal
  // and writes only once the run is over.
  processes.run_and_wait(
      "(trap '' HUP; i=0; while [ ! -e gate ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done;"
      " echo late) & echo now",
      console);
  dir.write("gate", "");
  EXPECT_EQ(trimmed(console.row_text(1)), "now");
  EXPECT_EQ(trimmed(console.row_text(2)), "");

  // One that never stops writing does not hold the run either, even on a
  // terminal slower than the writer (a slow link).
  struct SlowConsole : MemoryConsole {
    void flush() override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
  } flooded;
  processes.run_and_wait("(trap '' HUP; exec yes) & echo $! > yes.pid; sleep 0.1", flooded);
  std::string writer = wait_for_line(dir, "yes.pid");
  ASSERT_FALSE(writer.empty());
  kill(std::stoi(writer), SIGKILL);
  EXPECT_EQ(trimmed(flooded.row_text(1)), "y");
}

// Many tools at once, each drawing on its own console (run under TSan too).
TEST_F(ChildTerminal, ParallelRunsKeepTheirOutputApart) {
  constexpr int kRuns = 64;
  std::vector<MemoryConsole> screens(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([this, i, &screens] {
      std::string n = std::to_string(i);
      processes.run_and_wait("printf 'run " + n + " '; sleep 0.05; echo 'of " + n + "' >&2", screens[i]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(trimmed(screens[i].row_text(1)), "run " + n + " of " + n);
    EXPECT_EQ(trimmed(screens[i].row_text(2)), "");
  }
}

// Tools that leave a process behind outside their group and session (setsid,
// ignoring the hang-up), several at once: once each tool has ended, nothing
// of what it left is running (run under TSan too).
TEST_F(ChildTerminal, WhatAToolLeftOutsideItsSessionIsEnded) {
  ASSERT_TRUE(become_child_subreaper());
  constexpr int kRuns = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([this, i] {
      MemoryConsole screen;
      std::string n = std::to_string(i);
      processes.run_and_wait("setsid sh -c 'trap \"\" HUP; echo $$ > left" + n +
                                 ".pid; exec sleep 600' &"
                                 " i=0; while [ ! -s left" +
                                 n + ".pid ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done",
                             screen);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    std::string left = wait_for_line(dir, "left" + std::to_string(i) + ".pid");
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(ended(std::stoi(left))) << "run " << i << " left process " << left << " running";
  }
  pid_t children[64];
  EXPECT_EQ(list_own_children(children, 64), 0) << "everything left behind is reaped too";
}

// On the way out (an ending signal) the running tools are ended, and so is
// what they started outside their group.
TEST_F(ChildTerminal, EndingEverythingEndsWhatTheToolsStartedElsewhere) {
  ASSERT_TRUE(become_child_subreaper());
  std::thread run([this] {
    MemoryConsole screen;
    processes.run_and_wait(
        "echo $$ > shell.pid; setsid sh -c 'trap \"\" HUP; echo $$ > away.pid; exec sleep 600' &"
        " exec sleep 600",
        screen);
  });
  std::string shell = wait_for_line(dir, "shell.pid"), away = wait_for_line(dir, "away.pid");
  ASSERT_FALSE(shell.empty());
  ASSERT_FALSE(away.empty());
  end_all_children();
  // Ended by then, not by the run's own clean-up afterwards: after a signal
  // the program is gone the moment the handler returns.
  EXPECT_TRUE(ended_now(std::stoi(away)));
  run.join();
  EXPECT_TRUE(ended(std::stoi(shell)));
}

// The answer file is ours: whatever stands under its name, the tool writes
// its answer there through its standard output, and nothing planted there
// blocks it or takes the answer elsewhere.
TEST_F(ChildTerminal, TheAnswerFileIsMadeForTheTool) {
  dir.make_dir("tmp");
  dir.write("victim", "precious\n");
  const std::string answer = "tmp/192.0.2.5.temp.txt";
  const std::string full = dir.path() + "/" + answer;
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, const std::string& victim);
  } cases[] = {
      {"nothing there", [](const std::string&, const std::string&) {}},
      {"a FIFO", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
      {"a link to another file",
       [](const std::string& path, const std::string& victim) { (void)symlink(victim.c_str(), path.c_str()); }},
      {"a second name of another file",
       [](const std::string& path, const std::string& victim) { (void)link(victim.c_str(), path.c_str()); }},
      {"a dangling link",
       [](const std::string& path, const std::string&) { (void)symlink("/nonexistent/x", path.c_str()); }},
      {"an older answer", [](const std::string& path,
                             const std::string&) { std::ofstream(path) << "old answer, longer than the new one\n"; }},
  };
  for (const Case& c : cases) {
    unlink(full.c_str());
    c.plant(full, dir.path() + "/victim");
    ToolRun run;
    run.command_line = "sh -c 'printf \"Radio 2.5.1\\n\"; echo shown >&2'";
    run.answer_path = answer;
    MemoryConsole screen;
    ToolEnd end = processes.run_tool(run, screen);
    EXPECT_EQ(end.status, 0) << c.name;
    EXPECT_FALSE(end.timed_out || end.not_asked) << c.name;
    EXPECT_EQ(end.answer.value_or("(none)"), "Radio 2.5.1\n") << c.name;
    EXPECT_EQ(dir.read(answer), "Radio 2.5.1\n") << c.name;
    struct stat st {};
    EXPECT_TRUE(lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) << c.name;
    EXPECT_EQ(trimmed(screen.row_text(1)), "shown") << c.name << ": standard error on its terminal";
    EXPECT_EQ(dir.read("victim"), "precious\n") << c.name;
  }
}

// Past its deadline a tool is ended, with what it started, and the run says
// so; without one it runs to its end.
TEST_F(ChildTerminal, AToolPastItsDeadlineIsEnded) {
  dir.make_dir("tmp");
  ToolRun run;
  run.command_line = "sh -c 'echo $$ > hung.pid; echo partial; exec sleep 600'";
  run.answer_path = "tmp/192.0.2.7.temp.txt";
  run.deadline_seconds = 1;
  ToolEnd end = processes.run_tool(run, console);
  EXPECT_TRUE(end.timed_out);
  EXPECT_FALSE(end.answer.has_value()) << "a cut-off answer is not one";
  std::string hung = wait_for_line(dir, "hung.pid");
  ASSERT_FALSE(hung.empty());
  EXPECT_TRUE(ended(std::stoi(hung)));

  run.command_line = "sh -c 'sleep 0.2; echo whole'";
  run.deadline_seconds = 30;
  end = processes.run_tool(run, console);
  EXPECT_FALSE(end.timed_out);
  EXPECT_EQ(end.answer.value_or(""), "whole\n");
}

// A tool's own failure is its answer; a shell that could not fork or start
// it for want of processes, memory or descriptors is tried again.
TEST(ToolStart, TheShellsWantOfResourcesIsToldFromTheToolsFailure) {
  struct Case {
    int status;
    const char* output;
    bool lacked;
  } cases[] = {
      {2, "sh: 1: Cannot fork\r\n", true},                                                  // dash
      {254, "/usr/bin/snmpwalk: fork: retry: Resource temporarily unavailable\r\n", true},  // bash
      {126, "sh: 1: exec: snmpwalk: Cannot allocate memory\r\n", true},
      {1, "socket: Too many open files\r\n", true},
      {0, "sh: 1: Cannot fork\r\n", false},  // it answered all the same
      {kNotStarted, "", false},              // told apart already
      {127, "sh: 1: exec: snmpwalk: not found\r\n", false},
      {1, "Timeout: No Response from 192.0.2.5\r\n", false},
      {2, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell_lacked_resources(c.status, c.output), c.lacked) << c.status << " " << c.output;
  }
}

}  // namespace
}  // namespace vantrel
