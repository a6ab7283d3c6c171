/*
 * Takes an exclusive flock on a file in the working folder and keeps its descriptor open, so a
 * second process started there is turned away. lock_working_folder opens the file through
 * open_plain_file, checks owner and mode on the descriptor, and only then asks for the lock. When
 * another process has it, the text of /proc/locks goes to lock_holder, which finds the process
 * number for the message.
 */
#include "platform/files/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/files/safe_files.h"

namespace vantrel {

long lock_holder(const std::string& proc_locks, unsigned device_major, unsigned device_minor, unsigned long inode) {
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiters carry "->".
  std::istringstream lines(proc_locks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // A waiter's "->" lands in `kind`, so its line is skipped and only a holder is returned.
    if (!(words >> number >> kind) || kind != "FLOCK") continue;
    if (!(words >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long ino = 0;
    // The device numbers are hexadecimal and the inode decimal: "fd:01:5678" gives major 253,
    // minor 1, inode 5678.
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &ino) != 3) continue;
    if (major == device_major && minor == device_minor && ino == inode && pid > 0) return pid;
  }
  return 0;
}

Result<void> lock_working_folder() {
  char here[PATH_MAX];
  std::string folder = getcwd(here, sizeof here) ? here : ".";
  for (char& c : folder) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';  // never raw to the terminal
  }
  auto no_lock = [&](const std::string& why, int code) {
    return Failure{code, "cannot take the lock " + folder + "/" + kLockFile + " (" + why +
                             "); only one vantrel may run in a working directory, so none runs without it"};
  };
  // Close-on-exec: a started program never keeps the lock alive after
  // vantrel has gone. Never through a link, never a FIFO.
  Result<int> opened = open_plain_file(kLockFile, O_RDWR | O_CREAT, Links::kNever, 0600);
  if (!opened) return no_lock(opened.failure().sentence, opened.failure().error);
  const int fd = *opened;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // Saved first, since close may change errno.
    const int code = errno;
    ::close(fd);
    return no_lock(std::strerror(code), code);
  }
  if (st.st_uid != geteuid() && !is_trusted_owner(st.st_uid)) {
    ::close(fd);
    return no_lock("it belongs to " + user_name(st.st_uid) + "; remove it", EPERM);
  }
  // Readable by nobody else: no other user can hold it against us.
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
    const int code = errno;
    ::close(fd);
    return no_lock(std::strerror(code), code);
  }
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting; any other error
  // means that no lock can be had here.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return {};  // fd stays open until the end
  int failure = errno;
  if (failure != EWOULDBLOCK) {
    ::close(fd);
    return no_lock(std::strerror(failure), failure);
  }
  long holder = 0;
  std::string locks;
  if (FILE* f = std::fopen("/proc/locks", "re")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) locks.append(buffer, n);
    std::fclose(f);
  }
  // Gives 0 when /proc/locks could not be read or the holder has gone meanwhile; the message then
  // names no process.
  holder = lock_holder(locks, ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
  ::close(fd);
  std::string who = holder > 0 ? "another vantrel (process " + std::to_string(holder) + ")" : "another vantrel";
  return Failure{EWOULDBLOCK, who + " is running in " + folder + "; only one may run in a working directory"};
}

}  // namespace vantrel
