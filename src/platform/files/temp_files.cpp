/*
 * Keeps a fixed table of paths that a signal handler can unlink without locking. Registering
 * claims a free slot, fills it and only then arms it; removal passes over slots in other states.
 */
#include "platform/files/temp_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vantrel {

namespace {

// kFilling holds a slot against other registrations and hides it from removal while its path is
// half written.
enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct TempSlot {
  std::atomic<int> state{kFree};
  int dir = AT_FDCWD;
  char path[PATH_MAX];
};

// Saves run one at a time on the main thread; a few slots are plenty.
constexpr int kTempSlots = 8;
TempSlot g_slots[kTempSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the state without a lock");

}  // namespace

int register_temp_file(const char* path) { return register_temp_file_at(AT_FDCWD, path); }

int register_temp_file_at(int dir, const char* path) {
  size_t length = std::strlen(path);
  if (length >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, path, length + 1);
    g_slots[i].dir = dir;
    // Stored last, so a handler that sees kArmed finds both the path and the folder complete.
    g_slots[i].state.store(kArmed);
    return i;
  }
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot < 0 || slot >= kTempSlots) return;
  g_slots[slot].state.store(kFree);
}

void remove_temp_files_now() {
  for (TempSlot& slot : g_slots) {
    if (slot.state.load() == kArmed) unlinkat(slot.dir, slot.path, 0);
  }
}

}  // namespace vantrel
