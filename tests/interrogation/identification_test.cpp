/*
 * Runs the identification pass over a simulated block and checks what it stores in the host table,
 * draws on the screen and runs as command lines. A test marks octets alive, registers the text
 * each query tool should answer, and calls run_pass; the fixture then writes that text into the
 * file the command line redirects to, where the pass reads it. Answers and the session outlive a
 * pass, so a second run_pass acts as a refresh over earlier values, while the recorded commands
 * and the transcript start afresh each time.
 */
#include <gtest/gtest.h>

#include "interrogation/device_queries.h"
#include "interrogation_fixture.h"

namespace vantrel {
namespace {

using testing::InterrogationTest;

// The firmware is what lies between the first blank and " build", or the whole text if there is no
// blank: "A B C build 9" gives "B C". The build is the word after "build ", and the hardware
// stands between "[" and the first "]". The two searches for build differ by their blank, which is
// why "v 1 build" has a firmware but no build, and "rebuild 5" yields 5 for both.
TEST(DescriptionParse, WorkedExamples) {
  struct Case {
    const char* description;
    const char* firmware;
    const char* build;
    const char* hardware;
  } cases[] = {
      {"Radio 2.5.1 build 123 extra [XY-9]", "2.5.1", "123", "XY-9"},
      {"A B C build 9", "B C", "9", ""},
      {"Box 7", "7", "", ""},
      {"Thing", "Thing", "", ""},
      {"x]y[z", "x]y[z", "", ""},  // "[" after the first "]" is not looked at
      {"OLDVERSION", "OLDVERSION", "", ""},
      {"", "UNKNOWN", "", ""},
      {"v 1 build", "1", "", ""},   // " build" without "build " after it
      {"rebuild 5", "5", "5", ""},  // "build " inside a word counts
  };
  for (const Case& c : cases) {
    DeviceIdentity id = parse_description(c.description);
    EXPECT_EQ(id.firmware, c.firmware) << c.description;
    EXPECT_EQ(id.build, c.build) << c.description;
    EXPECT_EQ(id.hardware, c.hardware) << c.description;
  }
}

TEST_F(InterrogationTest, HeaderCommandLinesAndCleanUp) {
  s.operating_mode = kModeExtended;
  s.snmp_community = "ovalin";
  alive(7);
  snmp_answer(7, "\"Radio 2.5.1 build 123 extra [XY-9]\"\n");
  management_answer(7, testing::kRealManagementAnswer);
  extended_answer(7, testing::kRealExtendedAnswer);
  dir.make_dir("tmp");
  dir.write("tmp/old.bat", "x");
  dir.write("tmp/keep.dat", "x");

  EXPECT_EQ(run_pass(), Step::kRebuildTable);
  EXPECT_EQ(t.console.row_text(1).substr(0, 50), "Checking CPEs 192.0.2.x/24. CRTL-BREAK to abort.  ");
  // The blank after the 50 signs proves that the rule ends there.
  EXPECT_EQ(t.console.row_text(2).substr(0, 51), std::string(50, '=') + " ");
  EXPECT_EQ(t.console.cell(1, 1).fg, kYellow);
  const std::vector<std::string> expected = {
      "snmpwalk -v 2c -Ov -Oq -c ovalin 192.0.2.7 1.3.6.1.2.1.1.1 > tmp/192.0.2.7.temp.txt",
      "snmpwalk -v 2c -Ov -Oq -c ovalin 192.0.2.7 1.3.6.1.3.16313.1.25.2.1 > tmp/192.0.2.7.info.txt",
      "snmpwalk -v 2c -Ov -Oq -c ovalin 192.0.2.7 1.3.6.1.3.16313.1.25.2.2 > tmp/192.0.2.7.apinfo.txt",
  };
  EXPECT_EQ(t.processes.waited, expected);
  EXPECT_EQ(s.target_address, "192.0.2.7");

  // The real snmpwalk answers, LF line ends and all, read as their fields.
  const HostTable& h = s.host;
  EXPECT_EQ(h[7].description, "Radio 2.5.1 build 123 extra [XY-9]");
  EXPECT_EQ(h[7].snmp_ok, 1);
  EXPECT_EQ(h[7].firmware, "2.5.1");
  EXPECT_EQ(h[7].build, "123");
  EXPECT_EQ(h[7].hardware, "XY-9");
  // The trailing blank of the tool's hex string is kept in the host table.
  EXPECT_EQ(h[7].mac, "00 0D 4B 1A 2B 3C ");
  EXPECT_EQ(h[7].card_count, 2);
  EXPECT_EQ(h[7].quality, "87");
  EXPECT_EQ(h[7].signal, "-61");
  EXPECT_EQ(h[7].noise, "-96");
  // Two cards: fields 16, 18 and 20 of the extended answer.
  EXPECT_EQ(h[7].db, "22");
  EXPECT_EQ(h[7].rx, "42");
  EXPECT_EQ(h[7].tx, "60");

  // The description is cut to 20 characters, "Radio 2.5.1 build 12", and fills columns 21 to 40.
  // After "..." and two blanks, the card count stands right-aligned in columns 46 to 49.
  EXPECT_EQ(t.console.text_at(3, 1, 70), "192.0.2.7   | Ver = Radio 2.5.1 build 12...     2    87  -61  -96     ");
  EXPECT_EQ(t.console.cell(3, 46).fg, kLightMagenta);  // the count of a multi-card device
  EXPECT_EQ(t.console.cell(3, 49).fg, kLightMagenta);
  EXPECT_EQ(t.console.cell(3, 51).fg, kYellow);

  // tmp/*.bat and tmp/*.txt are gone, other files stay.
  EXPECT_FALSE(dir.exists("tmp/old.bat"));
  EXPECT_FALSE(dir.exists("tmp/192.0.2.7.temp.txt"));
  EXPECT_FALSE(dir.exists("tmp/192.0.2.7.info.txt"));
  EXPECT_FALSE(dir.exists("tmp/192.0.2.7.apinfo.txt"));
  EXPECT_TRUE(dir.exists("tmp/keep.dat"));
}

TEST_F(InterrogationTest, EmptyPasswordLeavesTwoBlanks) {
  alive(9);
  // With no SNMP answer registered for octet 9, the pass falls back to starutil, so the line under
  // test is the second command. Only the password with a blank in it gets quotes; an empty one
  // adds nothing between its two separating blanks.
  for (const auto& [password, line] : std::vector<std::pair<std::string, std::string>>{
           {"s3cret", "starutil 192.0.2.9 s3cret -sysinfo > tmp/192.0.2.9.temp.txt"},
           {"", "starutil 192.0.2.9  -sysinfo > tmp/192.0.2.9.temp.txt"},
           {"two words", "starutil 192.0.2.9 'two words' -sysinfo > tmp/192.0.2.9.temp.txt"},
       }) {
    s.device_password = password;
    run_pass();
    ASSERT_EQ(t.processes.waited.size(), 2u);
    EXPECT_EQ(t.processes.waited[1], line);
  }
}

// One answering device per row: what the identification stores and shows.
TEST_F(InterrogationTest, IdentificationPaths) {
  struct Case {
    const char* name;
    const char* snmp;    // the snmpwalk answer file
    // The first field is a status and the second the description. A status of "Server reported an
    // error..." gives OLDVERSION and "Unable to talk with server" gives an empty description, both
    // without using the second field; the shorter "Server reported" counts as an ordinary status.
    const char* vendor;  // the starutil answer file
    const char* sysdescr;
    int snmp_ok;
    const char* firmware;
    const char* build;
    const char* hardware;
    // Both sources are cut to 20 characters, but only an SNMP description is followed by "...".
    const char* shown;  // after " | Ver = "
    // 1 when snmpwalk gave a usable answer, 2 when starutil had to be asked as well.
    size_t runs;
  } cases[] = {
      {"snmp", "\"AP 1.3 build 77 [WL-2]\"\n", "", "AP 1.3 build 77 [WL-2]", 1, "1.3", "77", "WL-2",
       "AP 1.3 build 77 [WL-...  ", 1},
      {"short description", "Box 7\n", "", "Box 7", 1, "7", "", "", "Box 7...  ", 1},
      {"instance is no answer", "No Such Instance currently exists at this OID\n", "OK,\"Radio 2.0 build 5 [ZZ]\"\r\n",
       "Radio 2.0 build 5 [ZZ]", 0, "2.0", "5", "ZZ", "Radio 2.0 build 5 [Z", 2},
      {"instance beats war-platform", "Instance of Linux war-platform\n", "OK,Thing\r\n", "Thing", 0, "Thing", "", "",
       "Thing", 2},
      {"old vendor", "", "Server reported an error: no such command\r\nignored\r\n", "OLDVERSION", 0, "OLDVERSION", "",
       "", "OLD OLDVERSION", 2},
      {"vendor unreachable", "", "Unable to talk with server\r\nsomething\r\n", "", 0, "UNKNOWN", "", "", "UNKNOWN", 2},
      {"short error status", "", "Server reported\r\nBox 3 build 1 [Q]\r\n", "Box 3 build 1 [Q]", 0, "3", "1", "Q",
       "Box 3 build 1 [Q]", 2},
      {"nothing at all", "", "", "", 0, "UNKNOWN", "", "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    // Also wipes what the fixture's constructor set, so prefix and mode must be assigned again
    // before the pass.
    s = fresh;
    s.net_prefix = "192.0.2.";
    s.operating_mode = kModeFirmware;
    t.console.clear_screen();
    alive(12);
    // Both answers are set in each round, even when empty, since the fixture would otherwise still
    // hold those of the round before.
    snmp_answer(12, c.snmp);
    vendor_answer(12, c.vendor);
    run_pass();
    const HostTable& h = s.host;
    EXPECT_EQ(h[12].description, c.sysdescr);
    EXPECT_EQ(h[12].snmp_ok, c.snmp_ok);
    EXPECT_EQ(h[12].firmware, c.firmware);
    EXPECT_EQ(h[12].build, c.build);
    EXPECT_EQ(h[12].hardware, c.hardware);
    // The 88 blanks are written ahead of the address to wipe old text; the transcript shows them,
    // while the screen alone would not.
    EXPECT_EQ(t.console.transcript(), "Checking CPEs 192.0.2.x/24. CRTL-BREAK to abort.\n" + std::string(50, '=') +
                                          "\n" + std::string(88, ' ') + "192.0.2.12  | Ver = " + c.shown);
    EXPECT_EQ(t.processes.waited.size(), c.runs);
  }
}

TEST_F(InterrogationTest, VendorMarkersAndColours) {
  alive(5);
  alive(6);
  vendor_answer(5, "Server reported an error: x\r\n");
  vendor_answer(6, "Unable to talk with server\r\n");
  run_pass();
  // Row 3: "192.0.2.5   | Ver = OLD OLDVERSION"; OLD in 14, OLDVERSION in 12.
  EXPECT_EQ(t.console.text_at(3, 21, 14), "OLD OLDVERSION");
  EXPECT_EQ(t.console.cell(3, 21).fg, kYellow);
  EXPECT_EQ(t.console.cell(3, 25).fg, kLightRed);
  EXPECT_EQ(t.console.text_at(4, 1, 27), "192.0.2.6   | Ver = UNKNOWN");
  EXPECT_EQ(t.console.cell(4, 21).fg, kYellow);
  EXPECT_EQ(t.console.foreground(), kYellow);
}

TEST_F(InterrogationTest, SnmpQueryRunsInLightRed) {
  alive(5);
  snmp_answer(5, "Thing\n");
  // No colour has this value, so the check below also fails if the tool never ran.
  int colour_during_run = -1;
  // The fixture's handler is kept and called from the new one; without it no answer file would be
  // written.
  auto play = t.processes.on_run;
  t.processes.on_run = [&](const std::string& line) {
    colour_during_run = t.console.foreground();
    play(line);
  };
  run_pass();
  EXPECT_EQ(colour_during_run, kLightRed);
  EXPECT_EQ(t.console.cell(3, 21).fg, kYellow);  // the description itself
}

TEST_F(InterrogationTest, AliensGetNoQuery) {
  alive(5);
  alive(6);
  s.alien_list[3] = "192.0.2.5";
  s.alien_list[4] = "192.0.2.6 ";  // a trailing blank matches nothing
  // Left over from an earlier pass. It must be cleared for an alien, because a set snmp_ok alone
  // is enough to get an octet its management query.
  s.host[5].snmp_ok = 1;
  s.host[5].build = "old";
  s.operating_mode = kModeManagement;
  run_pass();
  const HostTable& h = s.host;
  EXPECT_EQ(h[5].firmware, "ALIEN");
  EXPECT_EQ(h[5].hardware, "ALIEN");
  EXPECT_EQ(h[5].snmp_ok, 0);
  EXPECT_EQ(h[5].build, "old");  // not assigned
  EXPECT_EQ(t.console.text_at(3, 1, 33), "192.0.2.5   | Ver =  is an ALIEN!");
  EXPECT_EQ(t.console.text_at(4, 1, 20), "192.0.2.6   | Ver = ");
  // The blank after the address matches it as an argument and keeps longer octets such as 50 from
  // matching.
  for (const std::string& line : t.processes.waited) EXPECT_EQ(line.find("192.0.2.5 "), std::string::npos) << line;
  EXPECT_EQ(h[6].firmware, "UNKNOWN");
}

TEST_F(InterrogationTest, ProgressLinesKeepOneWidth) {
  for (int n : {5, 50, 150}) {
    alive(n);
    snmp_answer(n, "\"Radio 2.5.1 build 123 extra [XY-9]\"\n");
  }
  run_pass();
  EXPECT_EQ(t.console.text_at(3, 1, 45), "192.0.2.5   | Ver = Radio 2.5.1 build 12...  ");
  EXPECT_EQ(t.console.text_at(4, 1, 45), "192.0.2.50  | Ver = Radio 2.5.1 build 12...  ");
  EXPECT_EQ(t.console.text_at(5, 1, 45), "192.0.2.150 | Ver = Radio 2.5.1 build 12...  ");
  // 45 columns of text and 70 blanks make up the full row of 115.
  EXPECT_EQ(t.console.row_text(5).substr(45), std::string(70, ' '));
  // The last line's blanks of the next address never came: the cursor is at
  // its end.
  EXPECT_EQ(t.console.cursor_row(), 5);
  EXPECT_EQ(t.console.cursor_column(), 46);
}

// The row advances only when the 88 blanks written before an address run past column 115. A
// war-platform description is not shown, so octet 5's line ends at column 20; 20 + 88 = 108 stays
// on row 3, and octet 6 is drawn over it. A usual line of 45 columns gives 133 and wraps.
TEST_F(InterrogationTest, ShortLineIsOverwrittenByTheNext) {
  alive(5);
  alive(6);
  snmp_answer(5, "\"Linux war-platform 2.4\"\n");
  snmp_answer(6, "Thing\n");
  s.operating_mode = kModeManagement;
  run_pass();
  EXPECT_EQ(t.console.row_text(3).substr(0, 30), "192.0.2.6   | Ver = Thing...  ");
  EXPECT_EQ(t.console.row_text(4), std::string(115, ' '));
  EXPECT_EQ(s.host[5].firmware, "VERSION 1.?.?");
  EXPECT_EQ(s.host[5].hardware, "XSCALE-WAR");
  // Only the two identification queries and the management query of .6.
  ASSERT_EQ(t.processes.waited.size(), 3u);
  EXPECT_NE(t.processes.waited[2].find("192.0.2.6.info.txt"), std::string::npos);
}

TEST_F(InterrogationTest, ModeGating) {
  struct Case {
    int mode;
    std::vector<std::string> kinds;  // output files written, in order
  } cases[] = {
      {0, {}},
      {4, {}},
      {-1, {}},
      {kModeFirmware, {".temp"}},
      {kModeManagement, {".temp", ".info"}},
      {kModeExtended, {".temp", ".info", ".apinfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    s.operating_mode = static_cast<int16_t>(c.mode);
    alive(20);
    snmp_answer(20, "Thing\n");
    management_answer(20, testing::kRealManagementAnswer);
    run_pass();
    std::vector<std::string> kinds;
    for (const std::string& line : t.processes.waited) {
      // Searching from the redirection skips the address given as an argument. The address is 10
      // characters long and ".txt" 4, so "192.0.2.20.info.txt" leaves ".info".
      size_t from = line.find("192.0.2.20.", line.rfind(" > "));
      kinds.push_back(line.substr(from + 10, line.size() - from - 14));
    }
    EXPECT_EQ(kinds, c.kinds);
    // The first round has mode 0 and runs no tool, so the folder is made whatever the mode.
    EXPECT_TRUE(dir.exists("tmp"));
  }
}

TEST_F(InterrogationTest, ManagementForAnEarlierSnmpDevice) {
  // Octet 30 answered SNMP in an earlier pass and does not answer the echo
  // now: it is still asked, its values appended to the previous line.
  s.operating_mode = kModeManagement;
  alive(10);
  snmp_answer(10, "\"Linux war-platform\"\n");
  s.host[30].snmp_ok = 1;
  // The fields in order: one that is not checked here, MAC, card count, quality, signal and an
  // empty noise.
  management_answer(30, "1\r\nAA BB\r\n1\r\n12345\r\n7\r\n\r\n");
  run_pass();
  ASSERT_EQ(t.processes.waited.size(), 2u);
  EXPECT_EQ(t.processes.waited[1],
            "snmpwalk -v 2c -Ov -Oq -c ovalin 192.0.2.30 1.3.6.1.3.16313.1.25.2.1 > tmp/192.0.2.30.info.txt");
  // Octet 10's line has no description, so the values start at column 21. The quality 12345 is cut
  // to four characters on the screen but stored whole.
  EXPECT_EQ(t.console.text_at(3, 1, 40), "192.0.2.10  | Ver =    1  1234    7     ");
  EXPECT_EQ(t.console.cell(3, 24).fg, kYellow);  // a count of 1
  EXPECT_EQ(s.host[30].mac, "AA BB");
  EXPECT_EQ(s.host[30].quality, "12345");
  EXPECT_EQ(s.host[30].noise, "");
}

// The count is the number the field begins with, after blanks; text without one gives 0. Halves go
// to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4, and 99999 is held at the 16-bit
// limit.
TEST_F(InterrogationTest, CardCount) {
  struct Case {
    const char* field3;
    int16_t count;
  } cases[] = {
      {"2", 2}, {"2.5", 2}, {"3.5", 4}, {" 7 cards", 7}, {"x", 0}, {"", 0}, {"-1", -1}, {"99999", 32767},
  };
  s.operating_mode = kModeManagement;
  alive(40);
  snmp_answer(40, "Thing\n");
  for (const Case& c : cases) {
    management_answer(40, std::string("1\nMAC\n") + c.field3 + "\n1\n2\n3\n");
    run_pass();
    EXPECT_EQ(s.host[40].card_count, c.count) << c.field3;
  }
}

TEST_F(InterrogationTest, ExtendedGroupsByCardCount) {
  struct Case {
    int cards;
    const char* dB;
    const char* rx;
    const char* tx;
  } cases[] = {
      {1, "8", "9", "10"},         {2, "16", "18", "20"},        {3, "24", "", ""},  // the file ends after field 25
      {0, "keep", "keep", "keep"}, {-2, "keep", "keep", "keep"},
  };
  s.operating_mode = kModeExtended;
  alive(60);
  snmp_answer(60, "Thing\n");
  std::string fields;
  // Each field holds its own position, so a stored value tells which field was read. With n cards
  // these are 8n, 9n and 10n: three cards want 24, 27 and 30, and the last two lie past the end
  // and read as empty. Counts of 0 and below assign nothing.
  for (int i = 1; i <= 25; ++i) fields += std::to_string(i) + "\n";
  extended_answer(60, fields);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    // Set anew for each count; otherwise values from the round before could pass for untouched
    // ones.
    s.host[60].db = s.host[60].rx = s.host[60].tx = "keep";
    management_answer(60, "1\nMAC\n" + std::to_string(c.cards) + "\n1\n2\n3\n");
    run_pass();
    EXPECT_EQ(s.host[60].db, c.dB);
    EXPECT_EQ(s.host[60].rx, c.rx);
    EXPECT_EQ(s.host[60].tx, c.tx);
  }
}

TEST_F(InterrogationTest, MultipleCardsMarker) {
  s.operating_mode = kModeExtended;
  alive(70);
  snmp_answer(70, "Thing\n");
  // Text naming a card in place of a MAC makes the pass store MULTIPLE and drop the rest of the
  // answer.
  management_answer(70, "1\n\"wpci0 card\"\n2\n87\n-61\n-96\n");
  // Chosen to differ from the answer's 2 and 87, so that an assignment would show.
  s.host[70].card_count = 5;
  s.host[70].quality = "earlier";
  run_pass();
  EXPECT_EQ(s.host[70].mac, "MULTIPLE");
  EXPECT_EQ(s.host[70].card_count, 5);
  EXPECT_EQ(s.host[70].quality, "earlier");
  EXPECT_EQ(t.processes.waited.size(), 2u);  // no extended query
  EXPECT_EQ(t.console.row_text(3).substr(0, 31), "192.0.2.70  | Ver = Thing...   ");
}

TEST_F(InterrogationTest, NotAssignedFieldsAcrossASecondPass) {
  s.operating_mode = kModeExtended;
  alive(80);
  snmp_answer(80, "\"AP 1.3 build 77 [WL-2]\"\n");
  management_answer(80, testing::kRealManagementAnswer);
  extended_answer(80, testing::kRealExtendedAnswer);
  run_pass();
  ASSERT_EQ(s.host[80].snmp_ok, 1);

  // Second pass (a refresh): now a war-platform answer, no management query.
  snmp_answer(80, "\"Linux war-platform\"\n");
  run_pass();
  // A reference, so the checks after the third pass see the new values too.
  const HostTable& h = s.host;
  EXPECT_EQ(t.processes.waited.size(), 1u);
  EXPECT_EQ(h[80].firmware, "VERSION 1.?.?");
  EXPECT_EQ(h[80].hardware, "XSCALE-WAR");
  EXPECT_EQ(h[80].build, "77");
  // Still 1 from the first pass, yet no management query follows: the war-platform answer of this
  // pass rules it out.
  EXPECT_EQ(h[80].snmp_ok, 1);
  EXPECT_EQ(h[80].mac, "00 0D 4B 1A 2B 3C ");
  EXPECT_EQ(h[80].tx, "60");

  // Third: an alien now; the build still stays.
  s.alien_list[1000] = "192.0.2.80";
  run_pass();
  EXPECT_TRUE(t.processes.waited.empty());
  EXPECT_EQ(h[80].build, "77");
  EXPECT_EQ(h[80].snmp_ok, 0);
}

}  // namespace
}  // namespace vantrel
