// Saving a list so that it stays what it was: links, owner, mode, hard
// links; no temporary file left by a failed, killed or signalled save.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/terminal_console.h"
#include "run/data_files.h"
#include "support/fakes.h"

namespace vantrel {
namespace {

using testing::TempWorkDir;

// The names in `folder` that a save's temporary file has.
std::vector<std::string> save_temps(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    if (std::string(e->d_name).rfind(kSaveTempPrefix, 0) == 0) names.push_back(e->d_name);
  }
  closedir(dir);
  return names;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

bool is_link(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// How the file a list name leads to is found on a site, and what a save
// must keep of it.
TEST(ReplaceFile, KeepsWhatTheFileWas) {
  struct Case {
    const char* name;
    void (*prepare)();
    const char* file;  // the file the bytes must land in
  } cases[] = {
      {"a symbolic link to a shared list", [] { symlink("../shared/aliens.list", "network/Aliens.dat"); },
       "shared/aliens.list"},
      {"a chain of links, one absolute",
       [] {
         char here[4096];
         std::string abs = std::string(getcwd(here, sizeof here)) + "/shared/aliens.list";
         symlink(abs.c_str(), "shared/hop");
         symlink("../shared/hop", "network/Aliens.dat");
       },
       "shared/aliens.list"},
      {"a link whose file does not exist yet",
       [] {
         unlink("shared/aliens.list");
         symlink("../shared/aliens.list", "network/Aliens.dat");
       },
       "shared/aliens.list"},
      {"a plain file of mode 0640", [] { rename("shared/aliens.list", "network/Aliens.dat"); }, "network/Aliens.dat"},
      {"a file with a second hard link", [] { link("shared/aliens.list", "network/Aliens.dat"); },
       "shared/aliens.list"},
  };
  for (const Case& c : cases) {
    TempWorkDir dir;
    dir.make_dir("network");
    dir.make_dir("shared");
    dir.write("shared/aliens.list", "old\r\n");
    chmod("shared/aliens.list", 0640);
    c.prepare();
    bool existed = access(c.file, F_OK) == 0;
    struct stat before = stat_of(c.file);

    Result<void> saved = replace_file("network/Aliens.dat", "new\r\n");
    ASSERT_TRUE(saved.ok()) << c.name << ": " << saved.failure().sentence;

    EXPECT_EQ(dir.read(c.file), "new\r\n") << c.name;
    EXPECT_EQ(dir.read("network/Aliens.dat"), "new\r\n") << c.name;
    EXPECT_EQ(is_link("network/Aliens.dat"),
              std::string(c.file) != "network/Aliens.dat" && stat_of("shared/aliens.list").st_nlink == 1)
        << c.name;
    struct stat after = stat_of(c.file);
    EXPECT_EQ(after.st_mode & 07777, existed ? 0640u : 0644u) << c.name;
    if (before.st_nlink > 1) {
      EXPECT_EQ(after.st_ino, before.st_ino) << c.name;  // both names still one file
      EXPECT_EQ(stat_of("network/Aliens.dat").st_ino, after.st_ino) << c.name;
    }
    EXPECT_TRUE(save_temps("network").empty()) << c.name;
    EXPECT_TRUE(save_temps("shared").empty()) << c.name;
  }
}

// Run under sudo, a save must not hand the operator's list to root.
TEST(ReplaceFile, KeepsAnotherUsersOwnership) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempWorkDir dir;
  dir.make_dir("network");
  dir.write("network/MAC_Info.dat", "old\r\n");
  ASSERT_EQ(chown("network/MAC_Info.dat", 65534, 65534), 0);
  chmod("network/MAC_Info.dat", 0664);
  Result<void> saved = replace_file("network/MAC_Info.dat", "new\r\n");
  ASSERT_TRUE(saved.ok()) << saved.failure().sentence;
  struct stat st = stat_of("network/MAC_Info.dat");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(dir.read("network/MAC_Info.dat"), "new\r\n");
}

TEST(ReplaceFile, LinkLoopFailsAndLeavesNothing) {
  TempWorkDir dir;
  dir.make_dir("network");
  symlink("b", "network/a");
  symlink("a", "network/b");
  Result<void> saved = replace_file("network/a", "x\r\n");
  ASSERT_FALSE(saved.ok());
  EXPECT_NE(saved.failure().sentence.find("cannot follow the link 'network/a'"), std::string::npos)
      << saved.failure().sentence;
  EXPECT_TRUE(save_temps("network").empty());
}

// Only files a save can have left, and only in network/ and tmp/.
TEST(SaveLeftovers, OnlyThatPatternOnlyThere) {
  TempWorkDir dir;
  for (const char* folder : {"network", "tmp", "firmware"}) dir.make_dir(folder);
  const char* removed[] = {"network/.vantrel-save-AbC123", "tmp/.vantrel-save-zz9ZZ0"};
  const char* kept[] = {
      "network/.vantrel-save-keep",     // not six characters
      "network/.vantrel-save-AbC1234",  // seven
      "network/.vantrel-save-Ab_123",   // not mkstemp's alphabet
      "network/vantrel-save-AbC123",    // not hidden
      "network/Aliens.dat",
      "firmware/.vantrel-save-AbC123",  // another folder
  };
  for (const char* f : removed) dir.write(f, "x");
  for (const char* f : kept) dir.write(f, "x");
  dir.make_dir("tmp/.vantrel-save-dir000");                      // a folder
  symlink("../network/Aliens.dat", "tmp/.vantrel-save-lnk000");  // a link: neither it nor its file
  remove_save_leftovers();
  for (const char* f : removed) EXPECT_FALSE(dir.exists(f)) << f;
  for (const char* f : kept) EXPECT_TRUE(dir.exists(f)) << f;
  EXPECT_TRUE(dir.exists("tmp/.vantrel-save-dir000"));
  EXPECT_TRUE(is_link("tmp/.vantrel-save-lnk000"));
}

std::string list_of(char fill) {
  std::string bytes;
  for (int k = 0; k < 1000; ++k) bytes += std::string(2000, fill) + "\r\n";  // about 2 MB
  return bytes;
}

// kill -9 at random moments of saves: the list is always the old or the new
// one whole, and the next start's clean-up leaves no temporary file.
TEST(KilledSave, OldOrNewFileAndNoLeftoverAfterTheNextStart) {
  TempWorkDir dir;
  dir.make_dir("network");
  const std::string a = list_of('a'), b = list_of('b');
  dir.write("network/Aliens.dat", a);
  std::mt19937 random(12345);
  for (int round = 0; round < 30; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 1000; ++i) (void)replace_file("network/Aliens.dat", i % 2 ? a : b);
      _exit(0);
    }
    usleep(static_cast<useconds_t>(1000 + random() % 20000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string now = dir.read("network/Aliens.dat");
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  std::printf("kill -9 during saves: %zu temporary files left behind by 30 kills\n", save_temps("network").size());
  remove_save_leftovers();
  EXPECT_TRUE(save_temps("network").empty());
}

// SIGTERM, SIGHUP, SIGINT during a save of a vantrel on a terminal: its
// signal handlers remove the temporary file being written.
TEST(SignalledSave, TemporaryFileRemovedByTheHandler) {
  TempWorkDir dir;
  dir.make_dir("network");
  const std::string a = list_of('a'), b = list_of('b');
  dir.write("network/Aliens.dat", a);
  std::mt19937 random(54321);
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (int round = 0; round < 24; ++round) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave_name = ptsname(master);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
      TerminalConsole console(slave, slave, true);
      if (!console.start().ok()) _exit(3);
      (void)!write(ready[1], "r", 1);
      for (int i = 0; i < 1000; ++i) (void)replace_file("network/Aliens.dat", i % 2 ? a : b);
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the console did not start";
    close(ready[0]);
    usleep(static_cast<useconds_t>(1000 + random() % 15000));
    int sent = signals[round % 3];
    kill(child, sent);
    // The terminal's restore text goes to the master side: keep it drained.
    int status = 0;
    char drain[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (int n = 0; n < 2000 && waitpid(child, &status, WNOHANG) == 0; ++n) {
      while (read(master, drain, sizeof drain) > 0) {
      }
      usleep(1000);
    }
    ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << "round " << round;
    close(master);
    std::string now = dir.read("network/Aliens.dat");
    ASSERT_TRUE(now == a || now == b) << "round " << round;
    EXPECT_TRUE(save_temps("network").empty()) << "round " << round << ", signal " << sent;
  }
}

}  // namespace
}  // namespace vantrel
