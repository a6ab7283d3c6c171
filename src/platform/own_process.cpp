/*
 * Changes process-wide state through system and C library calls: descriptors 0 to 2, ambient
 * capabilities and the allocator. standard_streams_opened belongs before keep_standard_streams,
 * which redirects nothing if either output descriptor is closed. Under a sanitizer the allocator
 * functions do nothing.
 */
#include "platform/own_process.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace vantrel {

std::string own_executable() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  // readlink adds no terminating zero, so the length comes from n.
  return std::string(buffer, static_cast<size_t>(n));
}

void keep_ambient_capabilities_to_ourselves() { prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0); }

bool standard_streams_opened() {
  for (int fd : {STDIN_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open takes the lowest free number: with 0 closed it returns 0, which is kept. With 1 and 2
    // closed it returns 1, which is copied to 2 and closed again, so output still counts as closed
    // below.
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0 && null_fd != fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  return !(fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF);
}

bool keep_standard_streams(std::FILE** out, std::FILE** err) {
  *out = stdout;
  *err = stderr;
  int out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int err_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out_fd >= 0 && err_fd >= 0 && null_fd >= 0) {
    // Text still buffered must leave before descriptors 1 and 2 turn to /dev/null, or it would be
    // lost.
    std::fflush(stdout);
    std::fflush(stderr);
    *out = fdopen(out_fd, "w");
    *err = fdopen(err_fd, "w");
    if (*out == nullptr || *err == nullptr) return false;
    setvbuf(*err, nullptr, _IOLBF, 0);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
  }
  return true;
}

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// Under a sanitizer the allocator is the sanitizer's own: the C library's
// settings and trimming do not apply to it (and trimming arenas it never
// used can crash).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTREL_OWN_ALLOCATOR 0
#endif
#endif
#ifndef VANTREL_OWN_ALLOCATOR
#define VANTREL_OWN_ALLOCATOR 1
#endif

void give_back_free_memory() {
#if VANTREL_OWN_ALLOCATOR && defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// The cap does not remove existing arenas, so call this before threads start.
void share_allocator_arenas() {
#if VANTREL_OWN_ALLOCATOR && defined(M_ARENA_MAX)
  // A few arenas keep the threads from queueing for one lock.
  constexpr int kArenas = 4;
  (void)mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace vantrel
