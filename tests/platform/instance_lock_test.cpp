#include "platform/files/instance_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vantrel {
namespace {

TEST(InstanceLock, HolderFromProcLocks) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 300 fd:01:77 0 EOF\n"     // an fcntl lock on the same file
      "2: FLOCK  ADVISORY  WRITE 400 fd:01:78 0 EOF\n"     // another inode
      "3: FLOCK  ADVISORY  WRITE 500 fd:02:77 0 EOF\n"     // another device
      "4: FLOCK  ADVISORY  WRITE 4242 fd:01:77 0 EOF\n"    // the holder
      "4: -> FLOCK  ADVISORY  WRITE 999 fd:01:77 0 EOF\n"  // a waiter
      "5: OFDLCK ADVISORY  READ  -1 00:2a:77 0 EOF\n";
  EXPECT_EQ(lock_holder(locks, 0xfd, 0x01, 77), 4242);
  EXPECT_EQ(lock_holder(locks, 0x00, 0x2a, 77), 0);
  EXPECT_EQ(lock_holder("", 0xfd, 0x01, 77), 0);
  EXPECT_EQ(lock_holder("garbage\n4: FLOCK\n", 0xfd, 0x01, 77), 0);
}

// Runs lock_working_folder in a child in `folder`: its answer, and its
// message through `message` (the child keeps a lock it took until killed).
pid_t try_lock(const std::string& folder, bool* locked, std::string* message, bool hold) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string error;
    bool ok = false;
    if (chdir(folder.c_str()) == 0) {
      Result<void> taken = lock_working_folder();
      ok = taken.ok();
      if (!ok) error = taken.failure().sentence;
    }
    std::string answer = (ok ? "1" : "0") + error;
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    close(pipe_fds[1]);
    if (ok && hold) pause();
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string answer;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  *locked = !answer.empty() && answer[0] == '1';
  *message = answer.empty() ? "" : answer.substr(1);
  if (!hold) waitpid(child, nullptr, 0);
  return child;
}

TEST(InstanceLock, OneHolderPerFolderUntilItDies) {
  char name[] = "/tmp/vantrel-lock-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  bool locked = false;
  std::string message;
  pid_t holder = try_lock(folder, &locked, &message, true);
  ASSERT_TRUE(locked) << message;

  try_lock(folder, &locked, &message, false);
  EXPECT_FALSE(locked);
  EXPECT_EQ(message, "another vantrel (process " + std::to_string(holder) + ") is running in " + folder +
                         "; only one may run in a working directory");

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  try_lock(folder, &locked, &message, false);
  EXPECT_TRUE(locked) << message;
  rmdir(name);
}

}  // namespace
}  // namespace vantrel
