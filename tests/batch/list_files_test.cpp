// network/Aliens.dat and network/MAC_Info.dat as Mark as alien and Fetch
// host names save them.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "batch/batch_fixture.h"
#include "run/data_files.h"

namespace vantrel {
namespace {

using testing::crlf_lines;

std::string lines(const std::vector<std::string>& first, size_t total, const std::string& rest) {
  std::string bytes;
  for (size_t k = 0; k < total; ++k) bytes += (k < first.size() ? first[k] : rest) + "\r\n";
  return bytes;
}

class ListFiles : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    dir.make_dir("network");
  }
  Step mark() {
    p.console.clear_transcript();
    p.console.type_line("Y");
    p.console.push_key('k');
    return mark_as_alien(s, p.platform);
  }
  Step fetch() {
    p.console.clear_transcript();
    p.console.type_line("Y");
    p.console.push_key('k');
    return fetch_host_names(s, p.platform);
  }
  // The stand-in companion program: leaves tmp/<address>.name.txt.
  void play_companion(std::map<std::string, std::string> results) {
    dir.make_dir("tmp");
    p.processes.on_run = [this, results](const std::string& line) {
      for (const auto& [address, bytes] : results) {
        if (line.find(" " + address + " ") != std::string::npos) {
          dir.write("tmp/" + address + ".name.txt", bytes);
        }
      }
    };
  }
};

TEST_F(ListFiles, MarkTwiceAndTheFileIsRewrittenWhole) {
  EXPECT_EQ(mark(), Step::kRebuildTable);
  EXPECT_EQ(dir.read("network/Aliens.dat"), lines({"192.0.2.5", "192.0.2.9"}, 1000, ""));
  EXPECT_EQ(p.console.transcript(),
            "\n  YOU ARE ABOUT TO MARK THESE UNITS AS 'ALIENS'.  ARE YOU SURE (Y/N) Y\n\n\n"
            "Marking 192.0.2.5 as an 'Alien'\nMarking 192.0.2.9 as an 'Alien'\n"
            " Saving 'Alien.dat....\n Completed...  Any Key or Mouse to Continue...\n");
  EXPECT_EQ(p.clock.pauses, std::vector<int>{1000});

  s.cpe[3].selected = 0;
  EXPECT_EQ(mark(), Step::kRebuildTable);
  EXPECT_NE(p.console.transcript().find("Marking 192.0.2.5 as an 'Alien' - already in Aliens.dat file\n"),
            std::string::npos);
  EXPECT_EQ(crlf_lines(dir.read("network/Aliens.dat")).size(), 1000u);
  EXPECT_EQ(dir.read("network/Aliens.dat"), lines({"192.0.2.5", "192.0.2.9"}, 1000, ""));
  EXPECT_EQ(s.alien_list[3], "");
}

TEST_F(ListFiles, MarkStopsAtTheFirstFreeSlot) {
  // Slot 5 is free and slot 6 holds 192.0.2.9: the scan stops at slot 5.
  for (int k = 1; k <= 4; ++k) s.alien_list[k] = "198.51.100." + std::to_string(k);
  s.alien_list[6] = "192.0.2.9";
  s.cpe[1].selected = 0;
  mark();
  EXPECT_EQ(s.alien_list[5], "192.0.2.9");
  EXPECT_EQ(crlf_lines(dir.read("network/Aliens.dat"))[4], "192.0.2.9");
  EXPECT_EQ(crlf_lines(dir.read("network/Aliens.dat"))[5], "192.0.2.9");
  EXPECT_EQ(p.console.transcript().find("already in"), std::string::npos);
}

TEST_F(ListFiles, FullAlienListDropsTheAddressSilently) {
  for (int k = 1; k <= 1000; ++k) s.alien_list[k] = "198.51.100.x" + std::to_string(k);
  s.cpe[3].selected = 0;
  mark();
  EXPECT_NE(p.console.transcript().find("Marking 192.0.2.5 as an 'Alien' Saving 'Alien.dat....\n"), std::string::npos)
      << p.console.transcript();
  EXPECT_EQ(crlf_lines(dir.read("network/Aliens.dat")).size(), 1000u);
}

TEST_F(ListFiles, MacInfoLayout) {
  struct Case {
    const char* mac;
    const char* name;
    const char* line;
  } cases[] = {
      {"000C421A2B3C", "ap-5", "000C421A2B3C  ap-5"},                     // 12: name in column 15
      {"00:0c:42:1a:2b:3d", "ap-9", "00:0c:42:1a:2b:3d           ap-9"},  // 17: column 29
      {"AB-CD-EF-01-23", "x", "AB-CD-EF-01-23              x"},           // 14: a whole zone
      {"A", "", "A             "},
      {"", "", "              "},  // a free slot
  };
  for (const Case& c : cases) {
    Session one;
    one.macinfo_mac[7] = c.mac;
    one.macinfo_name[7] = c.name;
    std::vector<std::string> got = crlf_lines(macinfo_file_bytes(one));
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(got[6], c.line) << c.mac;
    EXPECT_EQ(got[0], std::string(14, ' '));
  }
}

// What a save wrote reads back as the same pair, whatever the MAC and the
// name hold.
TEST_F(ListFiles, SavedMacInfoReadsBackAsSaved) {
  struct Case {
    const char* mac;
    const char* name;
  } cases[] = {
      {"000C421A2B3C", "ap five"},
      {"00:0c:42:1a:2b:3d", "ap-9"},
      {"AB-CD-EF-01-23", "  lead"},
      {"00 0C 42 1A 2B 3C", "name"},  // a MAC with blanks
      {"AB CD", "x  y"},
      {"MULTIPLE", ""},
      {"0011223344556677889900", "n"},
  };
  for (const Case& c : cases) {
    Session saved;
    saved.macinfo_mac[3] = c.mac;
    saved.macinfo_name[3] = c.name;
    testing::MemoryFiles files;
    files.put("network/MAC_Info.dat", macinfo_file_bytes(saved));
    Session read;
    load_saved_macinfo(read, files);
    EXPECT_EQ(read.macinfo_mac[3], c.mac);
    EXPECT_EQ(read.macinfo_name[3], c.name) << c.mac;
    EXPECT_EQ(read.macinfo_mac[2], "") << c.mac;
  }
}

TEST_F(ListFiles, FetchNamesEveryRowEntersTheMacInfoTable) {
  s.host[7].name = "fetched-earlier";
  play_companion({{"192.0.2.5", "000C421A2B3C\r\nap-5\r\n"}, {"192.0.2.9", "00:0c:42:1a:2b:3d,\"ap, nine\"\r\n"}});
  EXPECT_EQ(fetch(), Step::kRebuildTable);

  EXPECT_EQ(p.processes.waited.size(), 2u);
  EXPECT_EQ(s.host[5].name, "ap-5");
  EXPECT_EQ(s.host[9].name, "ap, nine");
  EXPECT_EQ(s.cpe[3].mac, "00:0c:42:1a:2b:3d");
  EXPECT_EQ(p.console.transcript(),
            "\n  YOU ARE ABOUT TO FETCH THE 'HOSTNAME' OF THESE UNITS.  ARE YOU SURE (Y/N) Y\n\n\n"
            " Getting Name for 000C421A2B3C with IP of 192.0.2.5\nName: 000C421A2B3C  ap-5\n\n"
            "\n"
            " Getting Name for 000C421A2B3D with IP of 192.0.2.9\nName: 00:0c:42:1a:2b:3d  ap, nine\n\n"
            " Saving 'MAC_Info.dat....\n Completed...  Any Key or Mouse to Continue...\n");
  EXPECT_EQ(dir.read("network/MAC_Info.dat"),
            lines({"000C421A2B3C  ap-5", "0A0B0C0D0E0F  fetched-earlier", "00:0c:42:1a:2b:3d           ap, nine"}, 1000,
                  std::string(14, ' ')));
}

TEST_F(ListFiles, EmptyMacIsNeverStored) {
  s.cpe[3].selected = 0;
  play_companion({});  // no result file: empty MAC and name
  // An earlier fetch's result is never taken for this one's.
  dir.write("tmp/192.0.2.5.name.txt", "0A0B0C0D0E0F\r\nstale\r\n");
  fetch();
  EXPECT_EQ(s.cpe[1].mac, "");
  EXPECT_NE(p.console.transcript().find("Name:   \n - already in MAC_Info.dat file\n"), std::string::npos)
      << p.console.transcript();
  EXPECT_EQ(crlf_lines(dir.read("network/MAC_Info.dat"))[0], "0A0B0C0D0E0F  ");
  EXPECT_EQ(s.macinfo_mac[2], "000C421A2B3D");
}

TEST_F(ListFiles, SavesKeepEarlierRunsPairs) {
  play_companion({{"192.0.2.5", "000C421A2B3C\r\nap five\r\n"}, {"192.0.2.9", "AB-CD-EF-01-23\r\n\"  lead\"\r\n"}});
  fetch();
  std::string first_run = dir.read("network/MAC_Info.dat");

  // A new run of the program: fresh tables, a different device selected.
  Session next;
  next.alive_count = 2;
  next.cpe[1].address = "192.0.2.5";
  next.cpe[1].mac = "000C421A2B3C";
  next.cpe[2].address = "192.0.2.11";
  next.cpe[2].mac = "";
  next.cpe[2].selected = 1;
  play_companion({{"192.0.2.11", "0011223344556677889900\r\nnew-one\r\n"}});
  p.console.clear_transcript();
  p.console.type_line("Y");
  p.console.push_key('k');
  fetch_host_names(next, p.platform);

  EXPECT_NE(p.console.transcript().find("\n - already in MAC_Info.dat file\n"), std::string::npos);
  std::vector<std::string> got = crlf_lines(dir.read("network/MAC_Info.dat"));
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got[0], "000C421A2B3C  ap five");
  EXPECT_EQ(got[1], "0A0B0C0D0E0F  ");
  EXPECT_EQ(got[2], "AB-CD-EF-01-23" + std::string(14, ' ') + "  lead");
  EXPECT_EQ(got[3], "0011223344556677889900      new-one");
  EXPECT_EQ(got[4], std::string(14, ' '));
  EXPECT_EQ(next.macinfo_name[3], "  lead");

  // The first run's file read back and saved again gives the same bytes.
  Session reread;
  dir.write("network/MAC_Info.dat", first_run);
  load_saved_macinfo(reread, p.files);
  EXPECT_EQ(macinfo_file_bytes(reread), first_run);
}

TEST_F(ListFiles, FailedSaveIsSaid) {
  struct Case {
    const char* name;
    void (*prepare)(const testing::TempWorkDir&);
    const char* file;
    const char* message;
  } cases[] = {
      {"no network folder", [](const testing::TempWorkDir& d) { rmdir((d.path() + "/network").c_str()); }, "Aliens.dat",
       " Aliens.dat could not be saved: cannot create a file in 'network': No such file or directory"},
      {"read-only list",
       [](const testing::TempWorkDir& d) {
         d.write("network/Aliens.dat", "old\r\n");
         chmod((d.path() + "/network/Aliens.dat").c_str(), 0444);
       },
       "Aliens.dat", " Aliens.dat could not be saved: 'network/Aliens.dat' is read-only: Permission denied"},
      {"no network folder", [](const testing::TempWorkDir& d) { rmdir((d.path() + "/network").c_str()); },
       "MAC_Info.dat",
       " MAC_Info.dat could not be saved: cannot create a file in 'network': No such file or directory"},
  };
  for (const Case& c : cases) {
    testing::TempWorkDir d;
    testing::TestPlatform t;
    d.make_dir("network");
    c.prepare(d);
    t.console.type_line("Y");
    t.console.push_key('k');
    bool aliens = std::string(c.file) == "Aliens.dat";
    EXPECT_EQ(aliens ? mark_as_alien(s, t.platform) : fetch_host_names(s, t.platform), Step::kRebuildTable);
    // The save's failure, then (the log records the save's outcome) the
    // log's own when it cannot be written either, then the closing line.
    const std::string closing = "\n Completed...  Any Key or Mouse to Continue...\n";
    const std::string& shown = t.console.transcript();
    ASSERT_GE(shown.size(), closing.size()) << c.name;
    EXPECT_EQ(shown.substr(shown.size() - closing.size()), closing) << c.name;
    size_t said = shown.find(std::string(c.message) + "\n");
    ASSERT_NE(said, std::string::npos) << c.name << ": " << shown;
    std::string after = shown.substr(said + std::strlen(c.message) + 1);
    EXPECT_TRUE(after == closing.substr(1) || after.rfind(" operations.log could not be written: ", 0) == 0)
        << c.name << ": " << after;
    int row = t.console.cursor_row() - 2;
    EXPECT_EQ(t.console.cell(row, 2).fg, kLightRed) << c.name;
    EXPECT_EQ(t.console.cell(row + 1, 2).fg, kLightCyan) << c.name;
    if (aliens && d.exists("network/Aliens.dat")) {
      EXPECT_EQ(d.read("network/Aliens.dat"), "old\r\n") << c.name;
    }
    EXPECT_FALSE(std::string(c.name) == "no network folder" && d.exists("network")) << c.name;
    s.alien_list.fill("");
  }
}

// A save that dies part-way (here: the file size limit kills the writer in
// the middle of its writes) leaves the old list whole.
TEST_F(ListFiles, SaveKilledPartWayLeavesTheOldFile) {
  std::string old = lines({"192.0.2.77"}, 1000, "");
  dir.write("network/Aliens.dat", old);
  std::string huge(8 << 20, 'x');
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    (void)replace_file("network/Aliens.dat", huge);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(dir.read("network/Aliens.dat"), old);
}

}  // namespace
}  // namespace vantrel
