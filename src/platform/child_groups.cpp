#include "platform/child_groups.h"

#include <signal.h>

#include <atomic>

namespace vantrel {

namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free,
              "signal handlers read the registry: its slots must be lock-free");

// 0: a free slot.
std::atomic<pid_t> g_groups[kChildGroupSlots];

}  // namespace

int add_child_group(pid_t group) {
  if (group <= 0) return -1;
  for (int i = 0; i < kChildGroupSlots; ++i) {
    pid_t expected = 0;
    if (g_groups[i].compare_exchange_strong(expected, group)) return i;
  }
  return -1;
}

void remove_child_group(int slot) {
  if (slot >= 0 && slot < kChildGroupSlots) g_groups[slot].store(0);
}

void end_child_groups() {
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t group = slot.load();
    if (group > 0) kill(-group, SIGKILL);
  }
}

}  // namespace vantrel
