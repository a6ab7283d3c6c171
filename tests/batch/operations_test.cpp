// The pickers, and the command lines each operation hands to its tools.
#include <sys/stat.h>
#include <unistd.h>

#include "batch/batch_common.h"
#include "batch/batch_fixture.h"

namespace vantrel {
namespace {

class Pickers : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    s.batch_hardware = "XR5";
    dir.make_dir("firmware");
    for (const char* name : {"fw_xr5_2.pkg", "FW_XR5_1.PKG", "xr5.pkg", "other_xr2.pkg", ".hidden_xr5.pkg",
                             "fw_xr5.pkg.bak", "xr5-notes.txt"}) {
      dir.write(std::string("firmware/") + name, "pkg");
    }
    dir.make_dir("firmware/dir_xr5.pkg");
  }
};

TEST_F(Pickers, FirmwareListingMaskCaseHiddenFoldersAndOrder) {
  p.console.type_line("0");
  EXPECT_EQ(firmware_upload(s, p.platform), Step::kRedrawTable);
  EXPECT_EQ(p.console.transcript(),
            "\n\n 1 = FW_XR5_1.PKG\n 2 = fw_xr5_2.pkg\n 3 = xr5.pkg\n"
            "\n Enter Firmware Number to Upload, or Enter 0 (ZERO) to exit : 0\n");
  EXPECT_EQ(p.console.cell(3, 5).fg, kLightBlue);
  EXPECT_EQ(s.firmware_files[1], "FW_XR5_1.PKG");
  EXPECT_EQ(s.firmware_files[3], "xr5.pkg");
  EXPECT_EQ(s.firmware_files[4], "");
}

TEST_F(Pickers, NumberTyped) {
  struct Case {
    const char* typed;
    const char* file;  // nullptr: back to the table without a prompt
  } cases[] = {
      {"1", "FW_XR5_1.PKG"},   {"2.5", "fw_xr5_2.pkg"},  // halves to the even neighbour
      {"1.5", "fw_xr5_2.pkg"}, {"1,7", "FW_XR5_1.PKG"},  // only the first field counts
      {" 3 ", "xr5.pkg"},      {"3.5", nullptr},         // 4: past the end
      {"0", nullptr},          {"4", nullptr},          {"-1", nullptr}, {"abc", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    testing::TestPlatform t;
    t.console.type_line(c.typed);
    t.console.type_line("Y");
    Step step = firmware_upload(s, t.platform);
    if (c.file == nullptr) {
      EXPECT_EQ(step, Step::kRedrawTable) << c.typed;
      EXPECT_EQ(t.console.transcript().find("ARE YOU SURE"), std::string::npos) << c.typed;
      EXPECT_TRUE(t.processes.all.empty()) << c.typed;
    } else {
      EXPECT_EQ(step, Step::kRebuildTable) << c.typed;
      ASSERT_EQ(t.processes.waited.size(), 2u) << c.typed;
      EXPECT_EQ(t.processes.waited[0], std::string("starutil.exe 192.0.2.5 s3cret -f firmware/") + c.file) << c.typed;
    }
  }
}

TEST_F(Pickers, EmptyHardwareMatchesEveryPackage) {
  s.batch_hardware = "";
  p.console.type_line("0");
  firmware_upload(s, p.platform);
  EXPECT_NE(p.console.transcript().find(" 3 = other_xr2.pkg\n 4 = xr5.pkg\n\n"), std::string::npos)
      << p.console.transcript();
}

TEST_F(BatchTest, WhoopsWaitsForSpaceOnly) {
  struct Case {
    const char* name;
    Step (*operation)(Session&, Platform&);
    const char* text;
  } cases[] = {
      {"firmware", firmware_upload,
       " WHOOPS! No matching firmware files found.  Please put some firmware\n"
       " for the XR5 boards in the 'firmware/' directory.\n\n SpaceBar to Exit\n"
       "\n Enter Firmware Number to Upload, or Enter 0 (ZERO) to exit : 1\n"},
      {"scripts", upload_cbq_script,
       " WHOOPS! No CBQ Script files found.  Please put some CBQ Scripts\n"
       " in the 'scripts/' directory.\n\n SpaceBar to Exit\n"
       "\n Enter Script Number to Upload, or Enter 0 (ZERO) to exit : 1\n"},
  };
  s.batch_hardware = "XR5";
  dir.make_dir("scripts/folder.cbq");  // a folder does not count
  for (const Case& c : cases) {
    testing::TestPlatform t;
    t.console.push_key('\r');
    t.console.push_key('x');
    t.console.push_mouse(kMousePress, kButtonLeft, 5, 5);
    t.console.push_scan(kScanF9);
    t.console.push_key(' ');
    t.console.type_line("1");
    EXPECT_EQ(c.operation(s, t.platform), Step::kRedrawTable) << c.name;
    EXPECT_EQ(t.console.events_left(), 0u) << c.name;
    const std::string& shown = t.console.transcript();
    size_t at = shown.find(" WHOOPS!");
    ASSERT_NE(at, std::string::npos) << c.name;
    EXPECT_EQ(shown.substr(at), c.text) << c.name;
    int row = 0;
    for (int r = 1; r <= kScreenRows && row == 0; ++r) {
      if (t.console.text_at(r, 1, 8) == " WHOOPS!") row = r;
    }
    EXPECT_EQ(t.console.cell(row, 2).fg, kLightRed) << c.name;
    EXPECT_EQ(t.console.cell(row, 10).fg, kLightGrey) << c.name;
  }
}

TEST_F(BatchTest, ScriptListingKeepsMoreThanAHundred) {
  dir.make_dir("scripts");
  for (int i = 1; i <= 120; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "scripts/s%03d.CBQ", i);
    dir.write(name, "x");
  }
  dir.write("scripts/.s000.cbq", "x");
  dir.write("scripts/notes.cbq.txt", "x");
  p.console.type_line("120");
  p.console.type_line("y");
  EXPECT_EQ(upload_cbq_script(s, p.platform), Step::kRebuildTable);
  EXPECT_NE(p.console.transcript().find(" 1 = s001.CBQ\n"), std::string::npos);
  EXPECT_NE(p.console.transcript().find(" 120 = s120.CBQ\n"), std::string::npos);
  EXPECT_EQ(p.console.transcript().find(" 121 = "), std::string::npos);
  ASSERT_EQ(p.processes.waited.size(), 2u);
  EXPECT_EQ(p.processes.waited[0], "starutil.exe 192.0.2.5 s3cret -uscr cbq scripts/s120.CBQ -a");
  EXPECT_EQ(s.cbq_files[100], "s100.CBQ");
}

// A program, package or script another user could change, or a folder of
// theirs to pick from, is said in light red on the batch screen, and no
// tool runs.
TEST_F(BatchTest, OthersFilesAreNamedAndNothingRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    void (*prepare)(const testing::TempWorkDir&);
    Step (*operation)(Session&, Platform&);
    std::vector<const char*> typed;
    const char* said;
  } cases[] = {
      {"another user's package",
       [](const testing::TempWorkDir& d) {
         d.make_dir("firmware");
         d.write("firmware/xr5.pkg", "pkg");
         chown((d.path() + "/firmware/xr5.pkg").c_str(), kNobody, kNobody);
       },
       firmware_upload,
       {"1", "Y"},
       " firmware/xr5.pkg not uploaded: 'firmware/xr5.pkg' is owned by "},
      {"another user's firmware folder",
       [](const testing::TempWorkDir& d) {
         d.make_dir("firmware");
         d.write("firmware/xr5.pkg", "pkg");
         chown((d.path() + "/firmware").c_str(), kNobody, kNobody);
       },
       firmware_upload,
       {" "},
       " firmware/ not used: the folder 'firmware' is owned by "},
      {"a script everyone can write",
       [](const testing::TempWorkDir& d) {
         d.make_dir("scripts");
         d.write("scripts/a.cbq", "cbq");
         chmod((d.path() + "/scripts/a.cbq").c_str(), 0666);
       },
       upload_cbq_script,
       {"1", "Y"},
       " scripts/a.cbq not uploaded: 'scripts/a.cbq' can be changed by other users"},
      {"another user's geckoclean/",
       [](const testing::TempWorkDir& d) {
         d.make_dir("geckoclean");
         d.write("geckoclean/geckocleancli.exe", "#!/bin/sh\n");
         chown((d.path() + "/geckoclean").c_str(), kNobody, kNobody);
       },
       clean_configuration,
       {"Y"},
       " geckoclean/geckocleancli.exe not run: the folder 'geckoclean' is owned by "},
  };
  for (const Case& c : cases) {
    testing::TempWorkDir d;
    d.make_dir("network");
    c.prepare(d);
    testing::TestPlatform t;
    for (const char* line : c.typed) {
      if (std::string(line) == " ") {
        t.console.push_key(' ');
      } else {
        t.console.type_line(line);
      }
    }
    t.console.push_key('k');
    c.operation(s, t.platform);
    EXPECT_TRUE(t.processes.all.empty()) << c.name;
    const std::string& shown = t.console.transcript();
    EXPECT_NE(shown.find(c.said), std::string::npos) << c.name << ": " << shown;
    bool red = false;
    for (int row = 1; row <= kScreenRows; ++row) {
      if (t.console.row_text(row).find(std::string(c.said).substr(1, 20)) == 1)
        red = t.console.cell(row, 2).fg == kLightRed;
    }
    EXPECT_TRUE(red) << c.name;
  }
}

TEST(Wildcards, MatchLikeFileMasks) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*XR5*.pkg", "a_xr5_b.PKG", true},  {"*XR5*.pkg", "xr5.pkg", true},
      {"*XR5*.pkg", "XR5pkg", false},      {"*XR5*.pkg", "a.pkg", false},
      {"*XR5*.pkg", "xr5.pkg.old", false}, {"**.pkg", ".pkg", true},
      {"*.cbq", "a.cbq.cbq", true},        {"*.cbq", "a.cbqx", false},
      {"*a*b*c", "xaxbxbxc", true},        {"*.cbq.txt", "192.0.2.5.cbq.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

// Every operation's tool command lines for rows 1 and 3, in row order, with
// each value quoted for the shell where it needs it.
TEST_F(BatchTest, CommandLines) {
  dir.make_dir("firmware");
  dir.write("firmware/XR5-1.3.4.pkg", "x");
  dir.make_dir("scripts");
  dir.write("scripts/shape it.cbq", "x");
  struct Password {
    const char* value;
    const char* inserted;
  } passwords[] = {{"s3cret", "s3cret"}, {"", ""}, {"it's $x", "'it'\\''s $x'"}};
  for (const Password& pw : passwords) {
    std::string w = pw.inserted;
    // Without a password PuTTY gets no -pw, and asks.
    const std::string putty = *pw.inserted == '\0' ? "&putty.exe" : "&putty.exe -pw " + w;
    struct Case {
      const char* name;
      Step (*operation)(Session&, Platform&);
      std::vector<std::string> typed;
      std::vector<std::string> all;  // launched ones with "&"
      std::vector<int> pauses;
    } cases[] = {
        {"firmware",
         firmware_upload,
         {"1", "Y"},
         {"starutil.exe 192.0.2.5 " + w + " -f firmware/XR5-1.3.4.pkg", putty + " admin@192.0.2.5",
          "starutil.exe 192.0.2.9 " + w + " -f firmware/XR5-1.3.4.pkg", putty + " admin@192.0.2.9"},
         {5000}},
        {"reboot",
         reboot_devices,
         {"Y"},
         {"starutil.exe 192.0.2.5 " + w + " -reboot", "starutil.exe 192.0.2.9 " + w + " -reboot"},
         {1000}},
        {"upload script",
         upload_cbq_script,
         {"1", "Y"},
         {"starutil.exe 192.0.2.5 " + w + " -uscr cbq 'scripts/shape it.cbq' -a",
          "starutil.exe 192.0.2.9 " + w + " -uscr cbq 'scripts/shape it.cbq' -a"},
         {3000}},
        {"show CBQ",
         show_cbq,
         {},
         {"echo ' .'", "starutil 192.0.2.5 " + w + " -dscr cbq tmp/192.0.2.5.cbq.txt > null", "echo ' .'",
          "starutil 192.0.2.9 " + w + " -dscr cbq tmp/192.0.2.9.cbq.txt > null"},
         {}},
        {"fetch names",
         fetch_host_names,
         {"Y"},
         {"vuvaravozid.exe 000C421A2B3C 192.0.2.5 " + w, "vuvaravozid.exe 'a;b c' 192.0.2.9 " + w},
         {1000}},
        {"clean",
         clean_configuration,
         {"Y"},
         {"geckoclean/geckocleancli.exe 192.0.2.5 " + w, "geckoclean/geckocleancli.exe 192.0.2.9 " + w},
         {1000}},
    };
    for (const Case& c : cases) {
      testing::TestPlatform t;
      s.device_password = pw.value;
      s.batch_hardware = "XR5";
      s.cpe[1].mac = "000C421A2B3C";
      s.cpe[3].mac = "a;b c";  // a device-reported MAC with shell characters
      for (const std::string& line : c.typed) t.console.type_line(line);
      t.console.push_key('k');  // the closing wait, where there is one
      Step step = c.operation(s, t.platform);
      std::string label = std::string(c.name) + " / '" + pw.value + "'";
      EXPECT_EQ(step, Step::kRebuildTable) << label;
      EXPECT_EQ(t.processes.all, c.all) << label;
      EXPECT_EQ(t.clock.pauses, c.pauses) << label;
      EXPECT_EQ(t.console.transcript().find(pw.value[0] ? pw.value : "\x01"), std::string::npos)
          << label << ": the password is never shown";
    }
  }
}

// A console that remembers how much of the transcript had been flushed, and
// a clock that checks at every pause that all of it had: the operator sees
// the texts during the pause, not after it.
class FlushRecordingConsole : public testing::MemoryConsole {
 public:
  void flush() override { flushed = transcript().size(); }
  size_t flushed = 0;
};

class FlushCheckingClock : public testing::InstantClock {
 public:
  explicit FlushCheckingClock(const FlushRecordingConsole& console) : console_(console) {}
  void pause_ms(int ms) override {
    testing::InstantClock::pause_ms(ms);
    if (console_.flushed != console_.transcript().size()) {
      unflushed.push_back(console_.transcript().substr(console_.flushed));
    }
  }
  std::vector<std::string> unflushed;

 private:
  const FlushRecordingConsole& console_;
};

TEST_F(BatchTest, TextsAreFlushedBeforeEveryPause) {
  dir.make_dir("firmware");
  dir.write("firmware/XR5.pkg", "x");
  dir.make_dir("scripts");
  dir.write("scripts/a.cbq", "x");
  dir.make_dir("network");
  struct Case {
    const char* name;
    Step (*operation)(Session&, Platform&);
    std::vector<std::string> typed;
    bool nothing_selected;
  } cases[] = {
      {"nothing selected", batch_menu, {}, true},   {"firmware", firmware_upload, {"1", "Y"}, false},
      {"reboot", reboot_devices, {"Y"}, false},     {"upload script", upload_cbq_script, {"1", "Y"}, false},
      {"mark", mark_as_alien, {"Y"}, false},        {"fetch names", fetch_host_names, {"Y"}, false},
      {"clean", clean_configuration, {"Y"}, false},
  };
  for (const Case& c : cases) {
    FlushRecordingConsole console;
    FlushCheckingClock clock(console);
    testing::TestPlatform t;
    Platform platform{console, console, t.echo, t.processes, clock, t.files};
    Session one = s;
    if (c.nothing_selected) one.cpe.fill(&CpeRow::selected, 0);
    one.batch_hardware = "XR5";
    for (const std::string& line : c.typed) console.type_line(line);
    console.push_key('k');
    c.operation(one, platform);
    EXPECT_EQ(clock.pauses.size(), 1u) << c.name;
    EXPECT_EQ(clock.unflushed, std::vector<std::string>{}) << c.name;
  }
}

TEST_F(BatchTest, ClosingNoticeOutlastsInputSentBeforeItAndMouseMoves) {
  // A key typed and the mouse moved while the tools ran arrived before the
  // notice was drawn: dropped. A move after it does not end the wait; the
  // key after that does.
  struct Case {
    const char* name;
    Step (*operation)(Session&, Platform&);
    std::vector<std::string> typed;
    const char* notice;
  } cases[] = {
      {"reboot", reboot_devices, {"Y"}, "Any Key or Mouse to Continue..."},
      {"show CBQ", show_cbq, {}, " Completed..."},
      {"mark", mark_as_alien, {"Y"}, "Any Key or Mouse to Continue..."},
      {"fetch names", fetch_host_names, {"Y"}, "Any Key or Mouse to Continue..."},
      {"clean", clean_configuration, {"Y"}, "Any Key or Mouse to Continue..."},
  };
  for (const Case& c : cases) {
    testing::TestPlatform t;
    Session one = s;
    for (const std::string& line : c.typed) t.console.type_line(line);
    t.processes.on_run = [&](const std::string&) {
      t.console.push_typed_ahead(key_event('z'));
      t.console.push_typed_ahead(mouse_event(kMouseMove, kButtonNone));
    };
    t.console.push_mouse(kMouseMove, kButtonNone, 9, 9);
    t.console.push_key('k');
    EXPECT_EQ(c.operation(one, t.platform), Step::kRebuildTable) << c.name;
    EXPECT_EQ(t.console.events_left(), 0u) << c.name;
    ASSERT_FALSE(t.console.screens_at_waits().empty()) << c.name;
    EXPECT_NE(t.console.screens_at_waits().back().find(c.notice), std::string::npos) << c.name;
  }
}

TEST_F(BatchTest, EmptyMacLeavesTwoBlanks) {
  s.cpe[1].mac = "";
  s.cpe[3].selected = 0;
  p.console.type_line("Y");
  p.console.push_key('k');
  fetch_host_names(s, p.platform);
  EXPECT_EQ(p.processes.waited, std::vector<std::string>{"vuvaravozid.exe  192.0.2.5 s3cret"});
}

TEST_F(BatchTest, ScreensOfRebootFirmwareAndScriptUpload) {
  p.console.type_line("Y");
  p.console.push_key('k');
  reboot_devices(s, p.platform);
  EXPECT_EQ(after("(Y/N) Y\n\n"),
            "Rebooting 192.0.2.5    Rebooting 192.0.2.9     Completed...  Any Key or Mouse to Continue...\n");
  EXPECT_EQ(p.console.events_left(), 0u);

  dir.make_dir("firmware");
  dir.write("firmware/XR5.pkg", "x");
  testing::TestPlatform t;
  s.batch_hardware = "XR5";
  t.console.type_line("1");
  t.console.type_line("y");
  firmware_upload(s, t.platform);
  EXPECT_EQ(t.console.transcript().substr(t.console.transcript().find("(Y/N) y\n\n") + 9),
            "Upgrading Firmware to 192.0.2.5\n\nUpgrading Firmware to 192.0.2.9\n\n");
}

}  // namespace
}  // namespace vantrel
