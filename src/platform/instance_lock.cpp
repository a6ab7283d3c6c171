#include "platform/instance_lock.h"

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

namespace vantrel {

long lock_holder(const std::string& proc_locks, unsigned device_major, unsigned device_minor,
                 unsigned long inode) {
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; waiters carry "->".
  std::istringstream lines(proc_locks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    if (!(words >> number >> kind) || kind != "FLOCK") continue;
    if (!(words >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long ino = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%lu", &major, &minor, &ino) != 3) continue;
    if (major == device_major && minor == device_minor && ino == inode && pid > 0) return pid;
  }
  return 0;
}

bool lock_working_folder(std::string* error) {
  // Opened read-only, close-on-exec: nothing is touched, and a started
  // program never keeps the lock alive after vantrel has gone.
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // the start-up then says what is wrong with the folder
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // fd stays open until the end
  int failure = errno;
  if (failure != EWOULDBLOCK) {
    ::close(fd);
    return true;
  }
  struct stat st {};
  long holder = 0;
  if (fstat(fd, &st) == 0) {
    std::string locks;
    if (FILE* f = std::fopen("/proc/locks", "re")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) locks.append(buffer, n);
      std::fclose(f);
    }
    holder = lock_holder(locks, ::major(st.st_dev), ::minor(st.st_dev), st.st_ino);
  }
  ::close(fd);
  char here[PATH_MAX];
  std::string folder = getcwd(here, sizeof here) ? here : ".";
  for (char& c : folder) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';  // never raw to the terminal
  }
  std::string who = holder > 0 ? "another vantrel (process " + std::to_string(holder) + ")"
                               : "another vantrel";
  if (error) {
    *error = who + " is running in " + folder + "; only one may run in a working directory";
  }
  return false;
}

}  // namespace vantrel
