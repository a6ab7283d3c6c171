// The operator's lists as sites keep them, each through load -> mark or
// fetch -> save -> reload: the bytes saved and the entries read back.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>

#include "batch/batch_fixture.h"
#include "run/data_files.h"
#include "run/field_reader.h"

namespace vantrel {
namespace {

using testing::crlf_lines;

// 1000 CR LF lines: `first`, then `rest` on every further line.
std::string crlf_list(const std::vector<std::string>& first, const std::string& rest = "") {
  std::string bytes;
  for (size_t k = 0; k < 1000; ++k) bytes += (k < first.size() ? first[k] : rest) + "\r\n";
  return bytes;
}

size_t save_temps(const std::string& folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) n += std::string(e->d_name).rfind(kSaveTempPrefix, 0) == 0;
    closedir(dir);
  }
  return n;
}

// How the list file is laid out on the site before the run.
enum class Placement { kPlain, kLinkToShared, kOtherOwner };

void place(const testing::TempWorkDir& dir, const std::string& name, const std::string& bytes, Placement placement) {
  if (placement == Placement::kLinkToShared) {
    dir.make_dir("shared");
    dir.write("shared/" + name, bytes);
    ASSERT_EQ(symlink(("../shared/" + name).c_str(), ("network/" + name).c_str()), 0);
    return;
  }
  dir.write("network/" + name, bytes);
  chmod(("network/" + name).c_str(), 0640);
  if (placement == Placement::kOtherOwner) {
    ASSERT_EQ(chown(("network/" + name).c_str(), 65534, 65534), 0);
  }
}

// What a save must have kept of the file.
void expect_kept(const std::string& name, Placement placement, const std::string& what) {
  struct stat st {};
  std::string path = "network/" + name;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << what;
  EXPECT_EQ(S_ISLNK(st.st_mode), placement == Placement::kLinkToShared) << what;
  ASSERT_EQ(stat(path.c_str(), &st), 0) << what;
  if (placement != Placement::kLinkToShared) {
    EXPECT_EQ(st.st_mode & 07777, 0640u) << what;
  }
  if (placement == Placement::kOtherOwner) {
    EXPECT_EQ(st.st_uid, 65534u) << what;
    EXPECT_EQ(st.st_gid, 65534u) << what;
  }
  EXPECT_EQ(save_temps("network"), 0u) << what;
  EXPECT_EQ(save_temps("shared"), 0u) << what;
}

class ListRoundTrip : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    dir.make_dir("network");
  }
  // A site of its own (the working directory while it lives) with the list
  // placed in it; null when the placement needs root and this is not.
  std::unique_ptr<testing::TempWorkDir> site_with(const std::string& name, const std::string& bytes,
                                                  Placement placement) {
    if (placement == Placement::kOtherOwner && geteuid() != 0) {
      ++skipped_;
      return nullptr;
    }
    auto site = std::make_unique<testing::TempWorkDir>();
    site->make_dir("network");
    place(*site, name, bytes, placement);
    return site;
  }
  void TearDown() override {
    if (skipped_ > 0 && !HasFailure()) GTEST_SKIP() << skipped_ << " case(s) need root";
  }
  int skipped_ = 0;
  void confirm() {
    p.console.clear_transcript();
    p.console.type_line("Y");
    p.console.push_key('k');
  }
  // The stand-in companion program: leaves tmp/<address>.name.txt in the
  // working directory it runs in.
  void play_companion(std::map<std::string, std::string> results) {
    mkdir("tmp", 0777);
    p.processes.on_run = [results](const std::string& line) {
      for (const auto& [address, bytes] : results) {
        if (line.find(" " + address + " ") != std::string::npos) {
          std::ofstream("tmp/" + address + ".name.txt", std::ios::binary) << bytes;
        }
      }
    };
  }
};

// Rows 1 (192.0.2.5) and 3 (192.0.2.9) are marked.
TEST_F(ListRoundTrip, AliensThroughLoadMarkSaveReload) {
  std::vector<std::string> full;
  for (int k = 1; k <= 1000; ++k) full.push_back("198.51.100." + std::to_string(k % 250));
  struct Case {
    const char* name;
    std::string bytes;
    Placement placement;
    std::vector<std::string> saved;  // the first lines of the saved file
  } cases[] = {
      {"CR LF", "192.0.2.7\r\n\r\n192.0.2.9\r\n", Placement::kPlain, {"192.0.2.7", "192.0.2.5", "192.0.2.9"}},
      {"LF only, as a Linux editor saves it",
       "192.0.2.7\n\n192.0.2.9\n",
       Placement::kPlain,
       {"192.0.2.7", "192.0.2.5", "192.0.2.9"}},
      {"mixed, no last line end",
       "192.0.2.7\n\r\n192.0.2.9",
       Placement::kPlain,
       {"192.0.2.7", "192.0.2.5", "192.0.2.9"}},
      {"an entry with a comma", "\"a,b\"\n\n192.0.2.9\n", Placement::kPlain, {"\"a,b\"", "192.0.2.5", "192.0.2.9"}},
      {"a link to a shared list", "192.0.2.7\n", Placement::kLinkToShared, {"192.0.2.7", "192.0.2.5", "192.0.2.9"}},
      {"owned by another user", "192.0.2.7\r\n", Placement::kOtherOwner, {"192.0.2.7", "192.0.2.5", "192.0.2.9"}},
      {"full", crlf_list(full), Placement::kPlain, full},
  };
  for (const Case& c : cases) {
    auto site = site_with("Aliens.dat", c.bytes, c.placement);
    if (!site) continue;
    Session run = s;
    run.alien_list.fill("");
    run.alien_count = 0;
    load_alien_list(run, p.platform);
    confirm();
    EXPECT_EQ(mark_as_alien(run, p.platform), Step::kRebuildTable) << c.name;

    EXPECT_EQ(site->read("network/Aliens.dat"), crlf_list(c.saved)) << c.name;
    expect_kept("Aliens.dat", c.placement, c.name);
    Session again;
    load_alien_list(again, p.platform);
    for (int k = 1; k <= 1000; ++k) ASSERT_EQ(again.alien_list[k], run.alien_list[k]) << c.name << ", slot " << k;
  }
}

// Saved by an earlier run: 000C421A2B3C (row 1's device) with its old name,
// and a device this run does not see. This run fetches rows 1 and 3.
TEST_F(ListRoundTrip, MacInfoThroughLoadFetchSaveReload) {
  const std::string blank(14, ' ');
  std::vector<std::string> earlier = {"000C421A2B3C  ap-5-old", "DEADBEEF0001  gone"};
  std::vector<std::string> full = earlier;
  for (int k = 3; k <= 1000; ++k)
    full.push_back("EA" + std::string(6, '0') + std::to_string(1000 + k) + "  e" + std::to_string(k));
  struct Case {
    const char* name;
    std::string bytes;
    Placement placement;
    std::vector<std::string> saved;  // the first lines of the saved file
    size_t unchanged_from;           // lines from here on are as they were
  } cases[] = {
      {"CR LF",
       crlf_list(earlier, blank),
       Placement::kPlain,
       {"000C421A2B3C  ap-5", "DEADBEEF0001  gone", "0A0B0C0D0E0F  ", "000C421A2B3D  ap-9"},
       4},
      {"LF only",
       "000C421A2B3C  ap-5-old\nDEADBEEF0001  gone\n",
       Placement::kPlain,
       {"000C421A2B3C  ap-5", "DEADBEEF0001  gone", "0A0B0C0D0E0F  ", "000C421A2B3D  ap-9"},
       4},
      {"a link to a shared list",
       crlf_list(earlier, blank),
       Placement::kLinkToShared,
       {"000C421A2B3C  ap-5", "DEADBEEF0001  gone", "0A0B0C0D0E0F  ", "000C421A2B3D  ap-9"},
       4},
      {"owned by another user",
       crlf_list(earlier, blank),
       Placement::kOtherOwner,
       {"000C421A2B3C  ap-5", "DEADBEEF0001  gone", "0A0B0C0D0E0F  ", "000C421A2B3D  ap-9"},
       4},
      // Full: the earlier run's unseen pairs on lines 2 and 3 make room.
      {"full", crlf_list(full), Placement::kPlain, {"000C421A2B3C  ap-5", "0A0B0C0D0E0F  ", "000C421A2B3D  ap-9"}, 3},
  };
  for (const Case& c : cases) {
    auto site = site_with("MAC_Info.dat", c.bytes, c.placement);
    if (!site) continue;
    std::vector<std::string> before = crlf_lines(with_crlf_line_ends(c.bytes));
    before.resize(1000, blank);
    Session run = s;
    play_companion({{"192.0.2.5", "000C421A2B3C\r\nap-5\r\n"}, {"192.0.2.9", "000C421A2B3D\nap-9\n"}});
    confirm();
    EXPECT_EQ(fetch_host_names(run, p.platform), Step::kRebuildTable) << c.name;

    std::vector<std::string> got = crlf_lines(site->read("network/MAC_Info.dat"));
    ASSERT_EQ(got.size(), 1000u) << c.name;
    for (size_t k = 0; k < c.saved.size(); ++k) EXPECT_EQ(got[k], c.saved[k]) << c.name << ", line " << k + 1;
    for (size_t k = c.unchanged_from; k < 1000; ++k) ASSERT_EQ(got[k], before[k]) << c.name << ", line " << k + 1;
    expect_kept("MAC_Info.dat", c.placement, c.name);
    Session again;
    load_saved_macinfo(again, p.files);
    for (int k = 1; k <= 1000; ++k) {
      ASSERT_EQ(again.macinfo_mac[k], run.macinfo_mac[k]) << c.name << ", slot " << k;
      ASSERT_EQ(again.macinfo_name[k], run.macinfo_name[k]) << c.name << ", slot " << k;
    }
  }
}

// A full table never gives up a pair of this run: a second fetch in the
// same run with a new MAC takes the next earlier-run slot, and once only
// this run's pairs are left a new MAC is dropped.
TEST_F(ListRoundTrip, FullMacInfoNeverGivesUpThisRunsPairs) {
  std::vector<std::string> full;
  for (int k = 1; k <= 1000; ++k) full.push_back("EA" + std::to_string(1000000000 + k) + "  e");
  dir.write("network/MAC_Info.dat", crlf_list(full));
  s.cpe[3].selected = 0;
  play_companion({{"192.0.2.5", "000C421A2B3C\r\nap-5\r\n"}});
  confirm();
  fetch_host_names(s, p.platform);  // rows 1 and 2 are new: slots 1 and 2
  s.cpe[2].mac = "0A0B0C0D0E10";    // row 2's device reports another MAC
  confirm();
  fetch_host_names(s, p.platform);
  std::vector<std::string> got = crlf_lines(dir.read("network/MAC_Info.dat"));
  EXPECT_EQ(got[0], "000C421A2B3C  ap-5");
  EXPECT_EQ(got[1], "0A0B0C0D0E0F  ");  // this run's, kept
  EXPECT_EQ(got[2], "000C421A2B3D  ");  // row 3 was not fetched, but is this run's
  EXPECT_EQ(got[3], "0A0B0C0D0E10  ");
  EXPECT_EQ(got[4], full[4]);

  for (int k = 1; k <= 1000; ++k) s.macinfo_this_run[k] = true;
  s.cpe[2].mac = "0A0B0C0D0E11";
  confirm();
  fetch_host_names(s, p.platform);
  EXPECT_EQ(dir.read("network/MAC_Info.dat").find("0A0B0C0D0E11"), std::string::npos);
}

// A device whose MAC text holds line ends or other control bytes cannot
// add a line to MAC_Info.dat, nor push the pairs past line 1000.
TEST_F(ListRoundTrip, DeviceTextsNeverAddALine) {
  std::string crlfs;
  for (int i = 0; i < 1000; ++i) crlfs += "\r\n";
  s.cpe[2].mac = "0A0B0C\r\nFFFFFFFFFFFFinjected";
  s.cpe[3].mac = crlfs + "000C421A2B3D\t\x1b[2J";
  s.cpe[1].selected = 0;
  s.cpe[3].selected = 0;
  s.host[7].name = "name\rwith\nbreaks";
  confirm();
  fetch_host_names(s, p.platform);
  std::string saved = dir.read("network/MAC_Info.dat");
  std::vector<std::string> got = crlf_lines(saved);
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(saved.size(), 1000 * 2 + got[0].size() + got[1].size() + got[2].size() + 997 * 14);
  EXPECT_EQ(got[0], "000C421A2B3C  ");
  EXPECT_EQ(got[1], "0A0B0CFFFFFFFFFFFFinjected  namewithbreaks");
  EXPECT_EQ(got[2], "000C421A2B3D[2J" + std::string(13, ' '));
  Session again;
  load_saved_macinfo(again, p.files);
  EXPECT_EQ(again.macinfo_mac[2], "0A0B0CFFFFFFFFFFFFinjected");
  EXPECT_EQ(again.macinfo_name[2], "namewithbreaks");
  EXPECT_EQ(again.macinfo_mac[4], "");
  for (int k = 1; k <= 1000; ++k) {  // what the run holds is what it saved
    ASSERT_EQ(again.macinfo_mac[k], s.macinfo_mac[k]) << "slot " << k;
    ASSERT_EQ(again.macinfo_name[k], s.macinfo_name[k]) << "slot " << k;
  }
}

}  // namespace
}  // namespace vantrel
