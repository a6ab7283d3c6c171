#include "platform/wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace vantrel {

Wakeup::Wakeup() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
  if (fd_ >= 0) close(fd_);
}

void Wakeup::wake() {
  uint64_t one = 1;
  if (write(fd_, &one, sizeof one) < 0) {
    // Only a counter at its limit refuses, and that wakes the wait anyway.
  }
}

bool Wakeup::wait() {
  pollfd entry{fd_, POLLIN, 0};
  if (poll(&entry, 1, -1) < 0) return false;
  uint64_t count = 0;
  if (read(fd_, &count, sizeof count) < 0) {
    // Nothing to read: another wake-up was read already.
  }
  return true;
}

}  // namespace vantrel
