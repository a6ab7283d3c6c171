#include "platform/processes/resource_limits.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantrel {

namespace {

// Entries of a folder, "." and ".." left out; -1 when it cannot be read.
long entries_of(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  long count = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
  }
  closedir(dir);
  return count;
}

// A number from a one-line file of /proc; -1 when there is none.
long number_in(const char* path) {
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return -1;
  long value = -1;
  if (std::fscanf(file, "%ld", &value) != 1) value = -1;
  std::fclose(file);
  return value;
}

// The processes and threads of the real user `uid` (what RLIMIT_NPROC
// counts), from /proc; -1 when it cannot be read.
long tasks_of_user(uid_t uid) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return -1;
  long count = 0;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string status = std::string("/proc/") + entry->d_name + "/status";
    std::FILE* file = std::fopen(status.c_str(), "re");
    if (file == nullptr) continue;
    char line[256];
    long real_uid = -1, threads = 1;
    while (std::fgets(line, sizeof line, file) != nullptr) {
      if (std::strncmp(line, "Uid:", 4) == 0) real_uid = std::strtol(line + 4, nullptr, 10);
      if (std::strncmp(line, "Threads:", 8) == 0) threads = std::strtol(line + 8, nullptr, 10);
    }
    std::fclose(file);
    if (real_uid == static_cast<long>(uid)) count += threads;
  }
  closedir(proc);
  return count;
}

// Whether the process limit binds us: root, and a process with
// CAP_SYS_RESOURCE or CAP_SYS_ADMIN, are not held to it.
bool bound_by_process_limit() {
  if (getuid() == 0 || geteuid() == 0) return false;
  std::FILE* file = std::fopen("/proc/self/status", "re");
  if (file == nullptr) return true;
  char line[256];
  unsigned long long effective = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "CapEff:", 7) == 0) effective = std::strtoull(line + 7, nullptr, 16);
  }
  std::fclose(file);
  constexpr unsigned kSysAdmin = 21, kSysResource = 24;
  return (effective & ((1ULL << kSysAdmin) | (1ULL << kSysResource))) == 0;
}

// MemAvailable of /proc/meminfo in bytes; -1 when it cannot be read.
long available_memory() {
  std::FILE* file = std::fopen("/proc/meminfo", "re");
  if (file == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, "MemAvailable:", 13) == 0) {
      kib = std::strtol(line + 13, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return kib < 0 ? -1 : kib * 1024;
}

}  // namespace

ResourceFigures read_resource_figures() {
  ResourceFigures figures;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    long open_now = entries_of("/proc/self/fd");
    if (open_now >= 0) {
      figures.open_files_free = std::max(0L, static_cast<long>(limit.rlim_cur) - open_now);
    }
  }
  if (getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bound_by_process_limit()) {
    long tasks_now = tasks_of_user(getuid());
    if (tasks_now >= 0) figures.tasks_free = std::max(0L, static_cast<long>(limit.rlim_cur) - tasks_now);
  }
  long max = number_in("/proc/sys/kernel/pty/max");
  long used = number_in("/proc/sys/kernel/pty/nr");
  if (max >= 0 && used >= 0) figures.terminals_free = std::max(0L, max - used);
  figures.memory_free = available_memory();
  return figures;
}

int slots_within(const ResourceFigures& figures, int wanted) {
  long slots = std::max(wanted, 1);
  auto bound = [&slots](long free, long kept, long per_slot) {
    if (free >= 0) slots = std::min(slots, (free - kept) / per_slot);
  };
  bound(figures.open_files_free, kFilesKept, kFilesPerSlot);
  bound(figures.tasks_free, kTasksKept, kTasksPerSlot);
  bound(figures.terminals_free, kTerminalsKept, kTerminalsPerSlot);
  bound(figures.memory_free, kBytesKept, kBytesPerSlot);
  return static_cast<int>(std::max(slots, 1L));
}

}  // namespace vantrel
