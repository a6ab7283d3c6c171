// network/operations.log: the line every batch operation leaves per device.
#include "batch/operations_log.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "batch/batch_fixture.h"

namespace vantrel {
namespace {

struct LogLine {
  std::string time, operation, address, command, status;
};

std::vector<LogLine> read_log(const testing::TempWorkDir& dir) {
  std::vector<LogLine> lines;
  if (!dir.exists("network/operations.log")) return lines;
  std::string bytes = dir.read("network/operations.log");
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::vector<std::string> f;
    std::string line = bytes.substr(start, end - start);
    size_t at = 0;
    for (size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    EXPECT_EQ(f.size(), 5u) << line;
    f.resize(5);
    lines.push_back({f[0], f[1], f[2], f[3], f[4]});
  }
  EXPECT_EQ(start, bytes.size()) << "the log ends with a whole line";
  return lines;
}

// 2026-12-22T08:15:02+01:00: digits where the pattern has 9, a sign where
// it has +, every other character as it stands. (No std::regex: GCC 12
// warns inside it in the sanitizer build.)
bool is_iso_time(const std::string& text) {
  const std::string pattern = "9999-99-99T99:99:99+99:99";
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (pattern[i] == '9' ? !(c >= '0' && c <= '9') : pattern[i] == '+' ? !(c == '+' || c == '-') : c != pattern[i]) {
      return false;
    }
  }
  return true;
}

TEST_F(BatchTest, EveryOperationLogsOneLinePerDevice) {
  dir.make_dir("firmware");
  dir.write("firmware/XR5-1.3.4.pkg", "x");
  dir.make_dir("scripts");
  dir.write("scripts/shape.cbq", "x");
  struct Password {
    const char* value;
    const char* never_in_log;  // as it would go on the command line
    const char* shown;         // in the logged command line
  } passwords[] = {{"s3cret", "s3cret", "***"},
                   {"it's $x", "'it'\\''s $x'", "***"},
                   {"", "", ""}};  // none: nothing, as the command ran
  for (const Password& pw : passwords) {
    struct Case {
      const char* operation;
      Step (*run)(Session&, Platform&);
      std::vector<std::string> typed;
      std::string command5, command9;  // as logged
      std::string status5, status9;
    } cases[] = {
        {"firmware-upload",
         firmware_upload,
         {"1", "Y"},
         "starutil.exe 192.0.2.5 *** -f firmware/XR5-1.3.4.pkg",
         "starutil.exe 192.0.2.9 *** -f firmware/XR5-1.3.4.pkg",
         "0",
         "7"},
        {"reboot",
         reboot_devices,
         {"Y"},
         "starutil.exe 192.0.2.5 *** -reboot",
         "starutil.exe 192.0.2.9 *** -reboot",
         "0",
         "7"},
        {"cbq-upload",
         upload_cbq_script,
         {"1", "Y"},
         "starutil.exe 192.0.2.5 *** -uscr cbq scripts/shape.cbq -a",
         "starutil.exe 192.0.2.9 *** -uscr cbq scripts/shape.cbq -a",
         "0",
         "7"},
        {"mark-alien", mark_as_alien, {"Y"}, "-", "-", "added", "added"},
        {"fetch-hostname",
         fetch_host_names,
         {"Y"},
         "vuvaravozid.exe 000C421A2B3C 192.0.2.5 ***",
         "vuvaravozid.exe 000C421A2B3D 192.0.2.9 ***",
         "0",
         "7"},
        {"clean-config",
         clean_configuration,
         {"Y"},
         "geckoclean/geckocleancli.exe 192.0.2.5 ***",
         "geckoclean/geckocleancli.exe 192.0.2.9 ***",
         "0",
         "7"},
    };
    for (const Case& c : cases) {
      std::string label = std::string(c.operation) + " / " + pw.value;
      unlink((dir.path() + "/network/operations.log").c_str());
      s.alien_list.fill("");
      s.device_password = pw.value;
      s.batch_hardware = "XR5";
      s.cpe[1].mac = "000C421A2B3C";
      s.cpe[3].mac = "000C421A2B3D";
      testing::TestPlatform t;
      t.processes.status_of = [](const std::string& line) {
        return line.find("192.0.2.9") != std::string::npos ? 7 : 0;
      };
      for (const std::string& line : c.typed) t.console.type_line(line);
      t.console.push_key('k');
      EXPECT_EQ(c.run(s, t.platform), Step::kRebuildTable) << label;

      std::vector<LogLine> log = read_log(dir);
      ASSERT_EQ(log.size(), 2u) << label;
      const std::string expected[2][3] = {{"192.0.2.5", c.command5, c.status5}, {"192.0.2.9", c.command9, c.status9}};
      for (size_t i = 0; i < 2; ++i) {
        std::string command = expected[i][1];
        if (size_t at = command.find("***"); at != std::string::npos) command.replace(at, 3, pw.shown);
        EXPECT_TRUE(is_iso_time(log[i].time)) << label << ": " << log[i].time;
        EXPECT_EQ(log[i].operation, c.operation) << label;
        EXPECT_EQ(log[i].address, expected[i][0]) << label;
        EXPECT_EQ(log[i].command, command) << label;
        if (*pw.value == '\0' && command != "-") {
          EXPECT_EQ(t.processes.waited[i], command) << label;  // the log shows what ran
        }
        EXPECT_EQ(log[i].status, expected[i][2]) << label;
      }
      std::string bytes = dir.read("network/operations.log");
      if (*pw.value != '\0') {
        EXPECT_EQ(bytes.find(pw.value), std::string::npos) << label;
        EXPECT_EQ(bytes.find(pw.never_in_log), std::string::npos) << label;
      }
      EXPECT_EQ(t.console.transcript().find("operations.log"), std::string::npos) << label;
    }
  }
}

TEST_F(BatchTest, LogAppendsAndKeepsEarlierLines) {
  dir.write("network/operations.log", "earlier line\n");
  for (int run = 0; run < 2; ++run) {
    testing::TestPlatform t;
    t.console.type_line("Y");
    t.console.push_key('k');
    reboot_devices(s, t.platform);
  }
  std::string bytes = dir.read("network/operations.log");
  EXPECT_EQ(bytes.substr(0, 13), "earlier line\n");
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 5);
}

// A device's MAC goes on the companion's command line; the log shows every
// control byte as an escape, so the line stays one line and nothing reaches
// a terminal that shows the log.
TEST_F(BatchTest, DeviceTextsInTheLogCarryNoControlBytes) {
  s.cpe[1].mac = "00\x1b[2J\n0C\\42\x7f";
  s.cpe[3].selected = 0;
  p.console.type_line("Y");
  p.console.push_key('k');
  fetch_host_names(s, p.platform);
  std::vector<LogLine> log = read_log(dir);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].command, "vuvaravozid.exe '00\\x1B[2J\\x0A0C\\\\42\\x7F' 192.0.2.5 ***");
  std::string bytes = dir.read("network/operations.log");
  for (char c : bytes.substr(0, bytes.size() - 1)) {
    EXPECT_TRUE(c == '\t' || static_cast<unsigned char>(c) >= 32) << int(c);
  }
}

// A log that cannot be written is said once, in light red, and every device
// is still done.
TEST_F(BatchTest, UnwritableLogIsSaidAndTheOperationGoesOn) {
  struct Case {
    const char* name;
    void (*prepare)(const testing::TempWorkDir&);
    const char* message;
  } cases[] = {
      {"no network folder", [](const testing::TempWorkDir& d) { rmdir((d.path() + "/network").c_str()); },
       " operations.log could not be written: No such file or directory"},
      {"read-only log",
       [](const testing::TempWorkDir& d) {
         d.write("network/operations.log", "");
         chmod((d.path() + "/network/operations.log").c_str(), 0444);
       },
       " operations.log could not be written: Permission denied"},
  };
  for (const Case& c : cases) {
    if (geteuid() == 0 && std::string(c.name) == "read-only log") continue;  // root writes anyway
    testing::TempWorkDir d;
    d.make_dir("network");
    c.prepare(d);
    testing::TestPlatform t;
    t.console.type_line("Y");
    t.console.push_key('k');
    EXPECT_EQ(reboot_devices(s, t.platform), Step::kRebuildTable) << c.name;
    EXPECT_EQ(t.processes.waited.size(), 2u) << c.name;
    const std::string& shown = t.console.transcript();
    size_t at = shown.find(c.message);
    ASSERT_NE(at, std::string::npos) << c.name << ": " << shown;
    EXPECT_EQ(shown.find(c.message, at + 1), std::string::npos) << c.name << ": said once";
    bool red = false;
    for (int row = 1; row <= kScreenRows; ++row) {
      if (t.console.row_text(row).find("operations.log could not") != std::string::npos) {
        red = t.console.cell(row, 2).fg == kLightRed;
      }
    }
    EXPECT_TRUE(red) << c.name;
  }
}

// The log stays true: mark as alien logs what became of the save, "added"
// only when the list was saved.
TEST_F(BatchTest, MarkAsAlienLogsTheOutcomeOfTheSave) {
  dir.write("network/Aliens.dat", "192.0.2.9\r\n");           // not loaded: both are stored anew
  chmod((dir.path() + "/network/Aliens.dat").c_str(), 0444);  // refused also for root
  p.console.type_line("Y");
  p.console.push_key('k');
  EXPECT_EQ(mark_as_alien(s, p.platform), Step::kRebuildTable);
  std::vector<LogLine> log = read_log(dir);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].address, "192.0.2.5");
  EXPECT_EQ(log[0].status, "failed");
  EXPECT_EQ(log[1].address, "192.0.2.9");
  EXPECT_EQ(log[1].status, "failed");
  EXPECT_EQ(dir.read("network/Aliens.dat"), "192.0.2.9\r\n");
}

// A write cut short (the disk, here a file-size limit, is full) leaves no
// half line for the next one to be glued to: the log is cut back to its old
// size and the failure is said.
TEST_F(BatchTest, ShortWriteLeavesTheLogAsItWas) {
  const std::string earlier = "2026-12-22T08:15:02+01:00\treboot\t192.0.2.5\t-\t0\n";
  dir.write("network/operations.log", earlier);
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = earlier.size() + 10;  // room for 10 bytes of the next line
  setrlimit(RLIMIT_FSIZE, &limit);
  OperationsLog log(p.console, "reboot", dir.path() + "/network/operations.log");
  bool written = log.record("192.0.2.9", "starutil.exe 192.0.2.9 *** -reboot", "0");
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(dir.read("network/operations.log"), earlier);
  EXPECT_NE(
      p.console.transcript().find(" operations.log could not be written: the disk is full; the line was taken back"),
      std::string::npos)
      << p.console.transcript();
}

// The uploads end without a key; a log failure still waits for one, so the
// notice is read before the table is drawn over it.
TEST_F(BatchTest, UnwritableLogNoticeWaitsAfterTheUploads) {
  struct Case {
    const char* name;
    Step (*operation)(Session&, Platform&);
  } cases[] = {{"firmware upload", firmware_upload}, {"CBQ upload", upload_cbq_script}};
  rmdir((dir.path() + "/network").c_str());
  s.batch_hardware = "XR5";
  dir.make_dir("firmware");
  dir.write("firmware/XR5-1.pkg", "pkg");
  dir.make_dir("scripts");
  dir.write("scripts/a.cbq", "rate 1");
  for (const Case& c : cases) {
    testing::TestPlatform t;
    t.console.type_line("1");
    t.console.type_line("Y");
    t.console.push_key('k');
    EXPECT_EQ(c.operation(s, t.platform), Step::kRebuildTable) << c.name;
    EXPECT_EQ(t.console.events_left(), 0u) << c.name;
    ASSERT_FALSE(t.console.screens_at_waits().empty()) << c.name;
    const std::string& waiting = t.console.screens_at_waits().back();
    EXPECT_NE(waiting.find(" operations.log could not be written: No such file or directory"), std::string::npos)
        << c.name << ": " << waiting;
    EXPECT_NE(waiting.find(" Any Key to Continue..."), std::string::npos) << c.name << ": " << waiting;
  }

  // With the log written, no key is waited for.
  dir.make_dir("network");
  testing::TestPlatform t;
  t.console.type_line("1");
  t.console.type_line("Y");
  t.console.push_key('k');
  firmware_upload(s, t.platform);
  EXPECT_EQ(t.console.events_left(), 1u);
}

TEST(OperationsLogFields, LocalTimeCarriesItsOffset) {
  struct Case {
    const char* tz;  // POSIX form: no time-zone files needed
    const char* expected;
  } cases[] = {
      {"UTC0", "2026-12-21T07:18:02+00:00"},
      {"IST-5:30", "2026-12-21T12:48:02+05:30"},
      {"NST3:30", "2026-12-21T03:48:02-03:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-12-21T08:18:02+01:00"},
  };
  const char* saved = std::getenv("TZ");
  std::string previous = saved ? saved : "";
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(iso_local_time(1797837482), c.expected) << c.tz;
  }
  if (saved)
    setenv("TZ", previous.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace vantrel
