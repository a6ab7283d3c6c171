// What another user can change is not trusted: the site folders they could
// write to are refused, their links are not followed, and a FIFO or device
// under a file's name is refused at once, never waited on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/safe_files.h"
#include "run/data_files.h"
#include "run/field_reader.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;

constexpr uid_t kNobody = 65534;

TEST(SiteFolder, FoldersOthersCanChangeAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving folders and links to another user needs root";
  struct Case {
    const char* name;
    void (*prepare)(const TempWorkDir&);
    const char* hazard;  // in the text; "" when the folder is safe
  } cases[] = {
      {"the operator's folders", [](const TempWorkDir& d) { d.make_dir("tmp"); }, ""},
      {"a sticky folder everyone can write to",
       [](const TempWorkDir& d) { chmod(d.path().c_str(), 01777); }, "the folder '.' can be written by every user"},
      {"network/ everyone can write to", [](const TempWorkDir&) { chmod("network", 0777); },
       "the folder 'network' can be written by every user"},
      {"tmp/ of another user",
       [](const TempWorkDir& d) {
         d.make_dir("tmp");
         chown("tmp", kNobody, kNobody);
       },
       "the folder 'tmp' is owned by "},
      {"tmp/ a link of another user's",
       [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         symlink("elsewhere", "tmp");
         lchown("tmp", kNobody, kNobody);
       },
       "the folder 'tmp' is a link owned by "},
      {"tmp/ a link of the operator's", [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         symlink("elsewhere", "tmp");
       },
       ""},
      {"group-writable", [](const TempWorkDir&) { chmod("network", 0775); }, ""},
  };
  for (const Case& c : cases) {
    TempWorkDir d;
    d.make_dir("network");
    c.prepare(d);
    std::string hazard = site_folder_hazard();
    if (std::string(c.hazard).empty()) {
      EXPECT_EQ(hazard, "") << c.name;
    } else {
      EXPECT_NE(hazard.find(c.hazard), std::string::npos) << c.name << ": " << hazard;
      EXPECT_EQ(hazard.rfind("refusing to work in ", 0), 0u) << c.name << ": " << hazard;
    }
  }
}

// Reads and saves through another user's link, or of anything but a plain
// file, are refused at once and leave what is there as it was.
TEST(SiteFiles, OthersLinksAndNonPlainFilesAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving links to another user needs root";
  TempWorkDir d;
  d.make_dir("network");
  d.write("victim", "precious\n");
  symlink("../victim", "network/Aliens.dat");
  lchown("network/Aliens.dat", kNobody, kNobody);
  mkfifo("network/MAC_Info.dat", 0644);
  symlink("/dev/zero", "readme.txt");
  struct Case {
    const char* path;
    const char* refusal;
  } cases[] = {
      {"network/Aliens.dat", "'network/Aliens.dat' is a link owned by "},
      {"network/MAC_Info.dat", "'network/MAC_Info.dat' is a FIFO, not a plain file"},
      {"readme.txt", "'readme.txt' is a device, not a plain file"},
  };
  for (const Case& c : cases) {
    FieldReader reader(c.path);
    EXPECT_FALSE(reader.is_open()) << c.path;
    EXPECT_NE(reader.error().find(c.refusal), std::string::npos) << c.path << ": " << reader.error();
    std::string error;
    EXPECT_FALSE(replace_file(c.path, "new\r\n", &error)) << c.path;
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.path << ": " << error;
  }
  EXPECT_EQ(d.read("victim"), "precious\n");
  struct stat st {};
  ASSERT_EQ(lstat("network/Aliens.dat", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  // A missing file is no refusal: it reads as nothing, silently.
  FieldReader missing("network/none.dat");
  EXPECT_FALSE(missing.is_open());
  EXPECT_EQ(missing.error(), "");
}

// An answer in tmp/ is never reached through a link, not even the
// operator's: a save there replaces the link itself.
TEST(SiteFiles, AnswersAreNeverFollowed) {
  TempWorkDir d;
  d.make_dir("tmp");
  d.write("victim", "precious\n");
  symlink("../victim", "tmp/192.0.2.5.name.txt");
  std::string error;
  EXPECT_FALSE(read_file_start("tmp/192.0.2.5.name.txt", kMaxFileBytes, nullptr, Links::kNever, &error));
  EXPECT_NE(error.find("is a link"), std::string::npos) << error;
  ASSERT_TRUE(replace_file("tmp/192.0.2.5.name.txt", "mac\r\nname\r\n", &error, Links::kNever)) << error;
  EXPECT_EQ(d.read("victim"), "precious\n");
  EXPECT_EQ(d.read("tmp/192.0.2.5.name.txt"), "mac\r\nname\r\n");
}

// A descriptor never takes the place of a closed standard stream.
TEST(SiteFiles, OpenNeverTakesAStandardStream) {
  TempWorkDir d;
  d.write("a.txt", "x");
  int saved = dup(STDIN_FILENO);
  ASSERT_GE(saved, 0);
  close(STDIN_FILENO);
  std::string error;
  int fd = open_plain_file("a.txt", O_RDONLY, Links::kTrusted, &error);
  dup2(saved, STDIN_FILENO);
  close(saved);
  EXPECT_GT(fd, 2) << error;
  if (fd >= 0) close(fd);
}

}  // namespace
}  // namespace vantrel
