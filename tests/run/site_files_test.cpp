// What another user can change is not trusted: the site folders they could
// write to are refused, their links are not followed, and a FIFO or device
// under a file's name is refused at once, never waited on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/file_saves.h"
#include "platform/files/folder_handle.h"
#include "platform/files/real_files.h"
#include "platform/files/safe_files.h"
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
      {"a sticky folder everyone can write to", [](const TempWorkDir& d) { chmod(d.path().c_str(), 01777); },
       "the folder '.' can be written by every user"},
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
      {"tmp/ a link of the operator's",
       [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         symlink("elsewhere", "tmp");
       },
       ""},
      {"group-writable", [](const TempWorkDir&) { chmod("network", 0775); }, ""},
      // Links of the operator's are walked one component at a time, each
      // folder and link on the way checked as the first one is.
      {"tmp/ the operator's link through another user's folder",
       [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         d.make_dir("pt");
         symlink("../elsewhere", "pt/x");
         chown("pt", kNobody, kNobody);
         symlink("pt/x", "tmp");
       },
       "the folder 'pt' on the way to 'tmp' is owned by "},
      {"tmp/ the operator's link to another user's link in a sticky folder",
       [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         d.make_dir("st");
         chmod("st", 01777);
         symlink("../elsewhere", "st/x");
         lchown("st/x", kNobody, kNobody);
         symlink("st/x", "tmp");
       },
       "the folder 'st/x' on the way to 'tmp' is a link owned by "},
      {"tmp/ a chain of the operator's links",
       [](const TempWorkDir& d) {
         d.make_dir("elsewhere");
         d.make_dir("a");
         symlink("../elsewhere", "a/x");
         symlink("a/x", "tmp");
       },
       ""},
      {"tmp/ through a sticky folder of root's",
       [](const TempWorkDir& d) {
         d.make_dir("st/real");
         chmod("st", 01777);
         symlink("st/real", "tmp");
       },
       ""},
      {"tmp/ itself in a sticky folder everyone can write to",
       [](const TempWorkDir& d) {
         d.make_dir("st");
         chmod("st", 01777);
         symlink("st", "tmp");
       },
       "the folder 'st' on the way to 'tmp' can be written by every user"},
      // The folders above the working folder, up to /.
      {"a folder above of another user's",
       [](const TempWorkDir& d) {
         d.make_dir("inner/network");
         chown(d.path().c_str(), kNobody, kNobody);
         EXPECT_EQ(chdir("inner"), 0);
       },
       " above the working folder is owned by "},
      {"a folder above everyone can write to",
       [](const TempWorkDir& d) {
         d.make_dir("inner/network");
         chmod(d.path().c_str(), 0777);
         EXPECT_EQ(chdir("inner"), 0);
       },
       " above the working folder can be written by every user"},
      {"a sticky folder of root's above",
       [](const TempWorkDir& d) {
         d.make_dir("inner/network");
         chmod(d.path().c_str(), 01777);
         EXPECT_EQ(chdir("inner"), 0);
       },
       ""},
  };
  for (const Case& c : cases) {
    TempWorkDir d;
    d.make_dir("network");
    c.prepare(d);
    Result<void> safe = site_folder_hazard();
    const std::string hazard = safe ? "" : safe.failure().sentence;
    if (std::string(c.hazard).empty()) {
      EXPECT_TRUE(safe.ok()) << c.name << ": " << hazard;
    } else {
      EXPECT_FALSE(safe.ok()) << c.name;
      EXPECT_NE(hazard.find(c.hazard), std::string::npos) << c.name << ": " << hazard;
      EXPECT_EQ(hazard.rfind("refusing to work in ", 0), 0u) << c.name << ": " << hazard;
    }
  }
}

// The files an operation runs or hands to the devices: the operator's or
// root's, in folders no other user can change, writable by no other user.
TEST(SiteFiles, UsedFilesOthersCanChangeAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  struct Case {
    const char* name;
    void (*prepare)(const TempWorkDir&);
    const char* path;
    const char* hazard;  // in the text; "" when the file may be used
  } cases[] = {
      {"the operator's package",
       [](const TempWorkDir& d) {
         d.make_dir("firmware");
         d.write("firmware/a.pkg", "p");
       },
       "firmware/a.pkg", ""},
      {"another user's package",
       [](const TempWorkDir& d) {
         d.make_dir("firmware");
         d.write("firmware/a.pkg", "p");
         chown("firmware/a.pkg", kNobody, kNobody);
       },
       "firmware/a.pkg", "'firmware/a.pkg' is owned by "},
      {"a script every user can write",
       [](const TempWorkDir& d) {
         d.make_dir("scripts");
         d.write("scripts/a.cbq", "s");
         chmod("scripts/a.cbq", 0666);
       },
       "scripts/a.cbq", "'scripts/a.cbq' can be changed by other users"},
      {"a script the group can write",
       [](const TempWorkDir& d) {
         d.make_dir("scripts");
         d.write("scripts/a.cbq", "s");
         chmod("scripts/a.cbq", 0664);
       },
       "scripts/a.cbq", "can be changed by other users"},
      {"another user's program folder",
       [](const TempWorkDir& d) {
         d.make_dir("geckoclean");
         d.write("geckoclean/geckocleancli.exe", "#!/bin/sh\n");
         chown("geckoclean", kNobody, kNobody);
       },
       "geckoclean/geckocleancli.exe", "the folder 'geckoclean' is owned by "},
      {"the operator's link to a package of the operator's",
       [](const TempWorkDir& d) {
         d.make_dir("pkgs");
         d.write("pkgs/a.pkg", "p");
         d.make_dir("firmware");
         symlink("../pkgs/a.pkg", "firmware/a.pkg");
       },
       "firmware/a.pkg", ""},
      {"another user's link to a package",
       [](const TempWorkDir& d) {
         d.make_dir("pkgs");
         d.write("pkgs/a.pkg", "p");
         d.make_dir("firmware");
         symlink("../pkgs/a.pkg", "firmware/a.pkg");
         lchown("firmware/a.pkg", kNobody, kNobody);
       },
       "firmware/a.pkg", "'firmware/a.pkg' is a link owned by "},
      {"a FIFO as the program",
       [](const TempWorkDir& d) {
         d.make_dir("geckoclean");
         mkfifo("geckoclean/geckocleancli.exe", 0755);
       },
       "geckoclean/geckocleancli.exe", "is a FIFO, not a plain file"},
      {"no program at all", [](const TempWorkDir&) {}, "geckoclean/geckocleancli.exe", ""},
  };
  for (const Case& c : cases) {
    TempWorkDir d;
    c.prepare(d);
    Result<void> usable = used_file_hazard(c.path);
    const std::string hazard = usable ? "" : usable.failure().sentence;
    if (std::string(c.hazard).empty()) {
      EXPECT_TRUE(usable.ok()) << c.name << ": " << hazard;
    } else {
      EXPECT_FALSE(usable.ok()) << c.name;
      EXPECT_NE(hazard.find(c.hazard), std::string::npos) << c.name << ": " << hazard;
    }
  }
}

// A folder is held from its first use: swapped for a link afterwards, the
// saves, reads and removals still land in the folder that was checked.
TEST(SiteFiles, HeldFoldersOutlastASwap) {
  TempWorkDir d;
  d.make_dir("network");
  d.make_dir("elsewhere");
  d.make_dir("elsewhere");
  d.write("elsewhere/a.txt", "precious\n");
  d.make_dir("network");
  d.write("network/a.txt", "old\n");
  std::string error;
  ASSERT_GE(site_folder_fd("network", &error), 0) << error;
  ASSERT_EQ(rename("network", "network.held"), 0);
  ASSERT_EQ(symlink("elsewhere", "network"), 0);
  Result<void> saved = replace_file("network/b.txt", "new\r\n");
  ASSERT_TRUE(saved.ok()) << saved.failure().sentence;
  EXPECT_EQ(read_file_start("network/a.txt").value_or(""), "old\n");
  RealFiles files;
  EXPECT_TRUE(files.remove_file("network/a.txt"));
  EXPECT_EQ(d.read("elsewhere/a.txt"), "precious\n");
  EXPECT_FALSE(d.exists("elsewhere/b.txt"));
  EXPECT_EQ(d.read("network.held/b.txt"), "new\r\n");
  EXPECT_FALSE(d.exists("network.held/a.txt"));
}

// The report's file: another user's under its name is refused; a new one is
// the operator's, with the mode asked for, whoever owned the name before.
TEST(SiteFiles, ReportFileIsTheOperators) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  TempWorkDir d;
  d.make_dir("out");
  d.write("out/theirs.txt", "theirs\n");
  chown("out/theirs.txt", kNobody, kNobody);
  d.make_dir("out");
  d.write("out/root.txt", "old\n");
  chmod("out/root.txt", 0600);
  SaveRules rules;
  rules.keep_owner = false;
  rules.new_mode = 0640;
  std::string error;
  EXPECT_FALSE(replace_plain_file("out/theirs.txt", "report\n", &error, Links::kTrusted, rules));
  EXPECT_NE(error.find("belongs to "), std::string::npos) << error;
  EXPECT_EQ(d.read("out/theirs.txt"), "theirs\n");
  ASSERT_TRUE(replace_plain_file("out/root.txt", "report\n", &error, Links::kTrusted, rules)) << error;
  struct stat st {};
  ASSERT_EQ(stat("out/root.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(d.read("out/root.txt"), "report\n");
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
    Result<void> saved = replace_file(c.path, "new\r\n");
    EXPECT_FALSE(saved.ok()) << c.path;
    const std::string error = saved ? "" : saved.failure().sentence;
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
  Result<void> saved = replace_file("tmp/192.0.2.5.name.txt", "mac\r\nname\r\n", Links::kNever);
  ASSERT_TRUE(saved.ok()) << saved.failure().sentence;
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
  Result<int> fd = open_plain_file("a.txt", O_RDONLY, Links::kTrusted);
  dup2(saved, STDIN_FILENO);
  close(saved);
  ASSERT_TRUE(fd.ok()) << fd.failure().sentence;
  EXPECT_GT(*fd, 2);
  close(*fd);
}

}  // namespace
}  // namespace vantrel
