// The command runner with the real /bin/sh: stand-in tools log the
// arguments they receive. snmpwalk, a system tool, is stood in by a script in
// a folder put first on PATH; the vendor's starutil lives beside the site, in
// the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "interrogation/identification.h"
#include "interrogation_fixture.h"
#include "platform/processes/child_groups.h"
#include "platform/processes/posix_processes.h"
#include "run/data_files.h"

namespace vantrel {
namespace {

using testing::MemoryConsole;
using testing::TempWorkDir;

void write_script(const TempWorkDir& dir, const std::string& name, const std::string& body) {
  dir.write(name, "#!/bin/sh\n" + body);
  chmod((dir.path() + "/" + name).c_str(), 0755);
}

struct Call {
  std::string tool;
  std::vector<std::string> args;
};

// calls.log: per call the tool name, the argument count and the arguments,
// each ended by a NUL.
std::vector<Call> read_calls(const TempWorkDir& dir) {
  std::string log = dir.read("calls.log");
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = log.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(log.substr(start, end - start));
  std::vector<Call> calls;
  for (size_t i = 0; i + 1 < parts.size();) {
    Call call{parts[i], {}};
    size_t count = std::stoul(parts[i + 1]);
    i += 2;
    for (size_t k = 0; k < count && i < parts.size(); ++k) call.args.push_back(parts[i++]);
    calls.push_back(call);
  }
  return calls;
}

void write_logging_tool(const TempWorkDir& dir, const std::string& file) {
  std::string name = file.substr(file.rfind('/') + 1);
  write_script(dir, file, "printf '%s\\0' " + name + " \"$#\" \"$@\" >> calls.log\n");
}

class RealShell : public ::testing::Test {
 protected:
  RealShell() {
    s.net_prefix = "192.0.2.";
    s.operating_mode = kModeFirmware;
    s.host[5].alive = 1;
    dir.make_dir("fakes");
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (dir.path() + "/fakes:" + saved_path_).c_str(), 1);
  }
  ~RealShell() override { setenv("PATH", saved_path_.c_str(), 1); }
  Step run_pass() { return run_identification(s, platform); }

  std::string saved_path_;

  TempWorkDir dir;
  MemoryConsole console;
  testing::FakeEcho echo;
  PosixProcesses processes{console};
  testing::InstantClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};
  Session s;
};

TEST_F(RealShell, SpecialValuesArriveAsOneArgument) {
  write_logging_tool(dir, "fakes/snmpwalk");
  write_logging_tool(dir, "starutil");
  const std::string values[] = {
      "a;touch canary1",
      "$(touch canary2)",
      "`touch canary3`",
      "it's \"q\" > canary4",
      "two words | touch canary5",
      "line\ntouch canary6",
      "&& touch canary7 &",
      "*",
      "-rf ~ $HOME",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    dir.write("calls.log", "");
    s.snmp_community = value;
    s.device_password = value;
    run_pass();
    std::vector<Call> calls = read_calls(dir);
    ASSERT_EQ(calls.size(), 2u);  // snmpwalk gave nothing: the vendor tool follows
    EXPECT_EQ(calls[0].tool, "snmpwalk");
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"-v", "2c", "-Ov", "-Oq", "-c", value, "192.0.2.5", "1.3.6.1.2.1.1.1"}));
    EXPECT_EQ(calls[1].tool, "starutil");
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"192.0.2.5", value, "-sysinfo"}));
  }
  for (int i = 1; i <= 7; ++i) EXPECT_FALSE(dir.exists("canary" + std::to_string(i))) << i;
}

// Values read from vantrel.ini: a NUL, which no argument can carry, is left
// out, so the command line is not cut there and each value stays one
// argument.
TEST_F(RealShell, SettingsWithANulArriveAsOneArgument) {
  using namespace std::string_literals;
  write_logging_tool(dir, "fakes/snmpwalk");
  write_logging_tool(dir, "starutil");
  struct Case {
    std::string ini;
    std::string community, password;
  } cases[] = {
      {"ov\0alin\r\nse\0cret\r\n"s, "ovalin", "secret"},
      {"\"it's\0 a\"\n\"\0;touch canary\nx\"\n"s, "it's a", ";touch canary\nx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.community);
    dir.write("vantrel.ini", c.ini);
    dir.write("calls.log", "");
    load_settings(s, files);
    run_pass();
    std::vector<Call> calls = read_calls(dir);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"-v", "2c", "-Ov", "-Oq", "-c", c.community, "192.0.2.5", "1.3.6.1.2.1.1.1"}));
    EXPECT_EQ(calls[1].args, (std::vector<std::string>{"192.0.2.5", c.password, "-sysinfo"}));
  }
  EXPECT_FALSE(dir.exists("canary"));
  EXPECT_EQ(console.transcript().find("nterminated"), std::string::npos) << console.transcript();
}

TEST_F(RealShell, EmptyValuesLeaveOneArgumentFewer) {
  write_logging_tool(dir, "fakes/snmpwalk");
  write_logging_tool(dir, "starutil");
  s.snmp_community = "";
  s.device_password = "";
  run_pass();
  std::vector<Call> calls = read_calls(dir);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args.size(), 7u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"192.0.2.5", "-sysinfo"}));
}

TEST_F(RealShell, NoFileHoldsTheCommunityOrPassword) {
  const std::string community = "c0mmunity-Secret";
  const std::string password = "passw0rd-Secret";
  s.snmp_community = community;
  s.device_password = password;
  s.operating_mode = kModeExtended;
  s.host[6].alive = 1;
  // The tools answer by OID and address; the extended query also keeps a
  // copy of the scratch folder as it is at that moment.
  write_script(dir, "fakes/snmpwalk",
               "case \"$8\" in\n"
               "  1.3.6.1.2.1.1.1) [ \"$7\" = 192.0.2.5 ] && echo '\"Radio 2.5.1 build 123 [XY-9]\"' ;;\n"
               "  *.25.2.1) printf '" +
                   std::string(testing::kRealManagementAnswer) +
                   "' ;;\n"
                   "  *.25.2.2) cp -r tmp snapshot; printf "
                   "'1\\n2\\n3\\n4\\n5\\n6\\n7\\n8\\n9\\n10\\n11\\n12\\n13\\n14\\n15\\n16\\n17\\n18\\n19\\n20\\n' ;;\n"
                   "esac\n");
  write_script(dir, "starutil", "printf 'OK\\nBox 1 build 2 [Q]\\n'\n");

  run_pass();
  const HostTable& h = s.host;
  ASSERT_EQ(h[5].firmware, "2.5.1");
  EXPECT_EQ(h[5].mac, "00 0D 4B 1A 2B 3C ");
  EXPECT_EQ(h[5].card_count, 2);
  EXPECT_EQ(h[5].db, "16");
  EXPECT_EQ(h[5].tx, "20");
  EXPECT_EQ(h[6].firmware, "1");
  EXPECT_EQ(h[6].hardware, "Q");
  ASSERT_TRUE(dir.exists("snapshot/192.0.2.5.info.txt"));

  int files_seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    ++files_seen;
    std::string relative = std::filesystem::relative(entry.path(), dir.path()).string();
    std::string bytes = dir.read(relative);
    EXPECT_EQ(bytes.find(community), std::string::npos) << relative;
    EXPECT_EQ(bytes.find(password), std::string::npos) << relative;
  }
  EXPECT_GE(files_seen, 4);  // the two tools and the snapshot of the answers
}

// Run as root in a site folder others can write to, a planted snmpwalk,
// snmpget or less must never run in place of the system's; the vendor's
// starutil beside the site is still found there.
TEST_F(RealShell, PlantedToolsNeverShadowThePath) {
  for (const char* tool : {"snmpwalk", "snmpget", "less"}) {
    write_script(dir, std::string("fakes/") + tool, std::string("echo system >> ") + tool + ".txt\n");
    write_script(dir, tool, std::string("echo planted >> ") + tool + ".txt\n");
  }
  write_script(dir, "starutil", "echo beside >> starutil.txt\n");
  processes.run_and_wait("snmpwalk; snmpget; less; starutil; printf '%s' \"$PATH\" > path.txt", console);
  for (const char* tool : {"snmpwalk", "snmpget", "less"})
    EXPECT_EQ(dir.read(std::string(tool) + ".txt"), "system\n") << tool;
  EXPECT_EQ(dir.read("starutil.txt"), "beside\n");

  std::string path = dir.read("path.txt");
  EXPECT_EQ(path.substr(0, dir.path().size() + 7), dir.path() + "/fakes:");
  EXPECT_EQ(path.substr(path.size() - dir.path().size() - 1), ":" + dir.path());
  EXPECT_EQ(console.row_text(1), std::string(kScreenColumns, ' '));

  // A program that does not exist: the run returns, the shell's message is
  // on the console, nothing else happens.
  processes.run_and_wait("vantrel-no-such-program", console);
  EXPECT_EQ(console.text_at(1, 1, 42), "sh: 1: vantrel-no-such-program: not found ");
}

// The exit status reaches the caller (the operations log records it).
TEST_F(RealShell, ExitStatusIsReturned) {
  struct Case {
    const char* command_line;
    int status;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"vantrel-no-such-program 2>/dev/null", 127},  // the shell's "not found"
      {"kill -TERM $$", 128 + SIGTERM},              // ended by a signal
  };
  for (const Case& c : cases) {
    EXPECT_EQ(processes.run_and_wait(c.command_line, console), c.status) << c.command_line;
  }
}

// A window's program runs on in a session of its own, on /dev/null; the
// tools' runs after it leave it running (it is no orphan of theirs), and once
// it has ended it is reaped: no zombie is left.
TEST_F(RealShell, LaunchIsDetached) {
  ASSERT_TRUE(become_child_subreaper());
  processes.launch(
      "f=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); echo \"$f\" > fd.tmp; mv fd.tmp fd.txt;"
      " cut -d')' -f2 /proc/$$/stat | cut -d' ' -f4 > stat.tmp && mv stat.tmp stat.txt;"
      " i=0; while [ ! -e go ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done; : > done.txt");
  for (int i = 0; i < 500 && !dir.exists("stat.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(dir.exists("stat.txt"));
  EXPECT_EQ(dir.read("fd.txt"), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_NE(std::stoi(dir.read("stat.txt")), getsid(0)) << "a session of its own";
  MemoryConsole screen;
  processes.run_and_wait("true", screen);
  dir.write("go", "");
  for (int i = 0; i < 500 && !dir.exists("done.txt"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(dir.exists("done.txt")) << "a tool's end left the window running";
  bool reaped = false;
  for (int i = 0; i < 500 && !reaped; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    processes.run_and_wait("true", screen);
    siginfo_t info{};  // looked at, never reaped here
    reaped = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  }
  EXPECT_TRUE(reaped) << "the window's program, ended, was left a zombie";
}

}  // namespace
}  // namespace vantrel
