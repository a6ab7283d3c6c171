#include "run/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;
using testing::TestPlatform;

TEST(Settings, FieldsAndDefaults) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no file
    const char* community;
    const char* password;
  } cases[] = {
      {"no file", std::nullopt, "ovalin", ""},
      {"two lines", "public\r\nsecret\r\n", "public", "secret"},
      {"one line with a comma", "public,secret\r\nignored\r\n", "public", "secret"},
      {"one line only", "public\r\n", "public", ""},
      {"quoted password", "public\r\n\" pass,word\"\r\n", "public", " pass,word"},
      {"empty file", "", "ovalin", ""},
      {"Linux line ends", "public\nsecret\n", "public", "secret"},
      {"mixed line ends", "public\nsecret\r\n", "public", "secret"},
      {"Linux, no last line end", "public\nsecret", "public", "secret"},
      {"Linux, quoted password", "public\n\"pa,ss\"\n", "public", "pa,ss"},
      {"Linux, quoted password over two lines", "public\n\"pa\nss\"\n", "public", "pa\nss"},
      // A NUL cannot reach a tool's argument: it is left out.
      {"a NUL in each value", "pub\0lic\r\nse\0cret\r\n"s, "public", "secret"},
      {"a NUL in a quoted value", "\"ov\0a,lin\"\n\0\n"s, "ova,lin", ""},
      {"NULs only", "\0\0\n"s, "", ""},
  };
  for (const Case& c : cases) {
    testing::MemoryFiles files;
    if (c.bytes) files.put("vantrel.ini", *c.bytes);
    Session s;
    s.snmp_community = "stale";
    s.device_password = "stale";
    load_settings(s, files);
    EXPECT_EQ(s.snmp_community, c.community) << c.name;
    EXPECT_EQ(s.device_password, c.password) << c.name;
  }
}

class AlienList : public ::testing::Test {
 protected:
  testing::MemoryTestPlatform t;
  Session s;
};

TEST_F(AlienList, SlotsFollowLinesAndOnlyFilledOnesShow) {
  t.files.make_folder("network");
  std::string bytes = "192.0.2.7\r\n\r\n192.0.2.9  \r\n";
  for (int k = 4; k <= 1000; ++k) bytes += "\r\n";
  t.files.put("network/Aliens.dat", bytes);
  load_alien_list(s, t.platform);

  EXPECT_EQ(s.alien_count, 1000);
  EXPECT_EQ(s.alien_list[1], "192.0.2.7");
  EXPECT_EQ(s.alien_list[2], "");
  EXPECT_EQ(s.alien_list[3], "192.0.2.9  ");  // trailing blanks are kept
  EXPECT_EQ(t.console.text_at(1, 1, 23), " Loading 'Alien.dat....");
  EXPECT_EQ(t.console.cell(1, 2).fg, kLightBlue);
  EXPECT_EQ(t.console.text_at(2, 1, 23), " 1            192.0.2.7");
  EXPECT_EQ(t.console.text_at(3, 1, 25), " 3            192.0.2.9  ");
  EXPECT_EQ(t.console.cursor_row(), 4);
  EXPECT_EQ(t.console.foreground(), kLightBlue);  // the loader's colour stays
}

TEST_F(AlienList, MissingFileInAnExistingFolderIsReported) {
  t.files.make_folder("network");
  load_alien_list(s, t.platform);
  EXPECT_EQ(t.console.text_at(3, 1, 50), " Aliens.dat not found in your 'network' directory.");
  EXPECT_EQ(t.console.cell(3, 2).fg, kYellow);
  EXPECT_EQ(t.console.foreground(), kLightGrey);
  EXPECT_EQ(s.alien_count, 0);
}

TEST_F(AlienList, MissingFolderIsSilent) {
  load_alien_list(s, t.platform);
  EXPECT_EQ(t.console.transcript(), " Loading 'Alien.dat....\n");
}

TEST_F(AlienList, MoreThan1000FieldsKeepsTheFirst1000AndSaysSo) {
  t.files.make_folder("network");
  std::string bytes;
  for (int k = 1; k <= 1003; ++k) bytes += "192.0.2." + std::to_string(k % 250) + "\r\n";
  t.files.put("network/Aliens.dat", bytes);
  t.console.push_key('k');
  load_alien_list(s, t.platform);
  EXPECT_EQ(s.alien_count, 1000);
  EXPECT_EQ(s.alien_list[1000], "192.0.2.0");
  const std::string& seen = t.console.transcript();
  EXPECT_NE(seen.find("more than 1000 entries"), std::string::npos);
  EXPECT_EQ(seen.find("more than 1000"), seen.rfind("more than 1000"));  // once
  // Read before the sweep clears the screen: it waits for one key.
  EXPECT_EQ(t.console.events_left(), 0u);
  ASSERT_EQ(t.console.screens_at_waits().size(), 1u);
  EXPECT_NE(t.console.screens_at_waits()[0].find(
                " Aliens.dat holds more than 1000 entries: only the first 1000 are used, and saving the list "
                "keeps only those.\n Any Key to Continue..."),
            std::string::npos)
      << t.console.screens_at_waits()[0];
}

// A list saved by a Linux editor reads line by line like one with CR LF
// ends, and nothing about its line ends is said.
TEST_F(AlienList, LinuxAndMixedLineEndsReadAsLines) {
  t.files.make_folder("network");
  for (const char* bytes : {"192.0.2.7\n\n192.0.2.9\n", "192.0.2.7\r\n\n192.0.2.9\n", "192.0.2.7\n\r\n192.0.2.9"}) {
    Session one;
    testing::MemoryTestPlatform shown;
    shown.files.put("network/Aliens.dat", bytes);
    load_alien_list(one, shown.platform);
    EXPECT_EQ(one.alien_count, 3) << bytes;
    EXPECT_EQ(one.alien_list[1], "192.0.2.7") << bytes;
    EXPECT_EQ(one.alien_list[2], "") << bytes;
    EXPECT_EQ(one.alien_list[3], "192.0.2.9") << bytes;
    EXPECT_EQ(shown.console.transcript(), " Loading 'Alien.dat....\n 1            192.0.2.7\n 3            192.0.2.9\n")
        << bytes;
  }
}

TEST(ReplaceFile, WritesWholeAndReportsFailures) {
  TempWorkDir dir;
  Result<void> saved = replace_file("network/Aliens.dat", "x\r\n");  // no folder, none made
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.failure().sentence.find("network"), std::string::npos);
  EXPECT_FALSE(dir.exists("network"));

  dir.make_dir("network");
  saved = replace_file("network/Aliens.dat", "old\r\n");
  ASSERT_TRUE(saved.ok()) << saved.failure().sentence;
  EXPECT_EQ(dir.read("network/Aliens.dat"), "old\r\n");
  saved = replace_file("network/Aliens.dat", "new\r\n");
  ASSERT_TRUE(saved.ok()) << saved.failure().sentence;
  EXPECT_EQ(dir.read("network/Aliens.dat"), "new\r\n");

  chmod((dir.path() + "/network/Aliens.dat").c_str(), 0444);
  saved = replace_file("network/Aliens.dat", "newer\r\n");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.failure().sentence.find("read-only"), std::string::npos);
  EXPECT_EQ(dir.read("network/Aliens.dat"), "new\r\n");
  // No temporary file is left behind.
  TestPlatform t;
  EXPECT_EQ(t.files.list_folder("network").size(), 1u);
}

}  // namespace
}  // namespace vantrel
