#include "platform/processes/child_groups.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vantrel {

namespace {

static_assert(std::atomic<pid_t>::is_always_lock_free,
              "signal handlers read the registry: its slots must be lock-free");

// 0: a free slot.
std::atomic<pid_t> g_groups[kChildGroupSlots];

// Our own direct children: tools while they are waited for (pid), detached
// programs until they are reaped (-pid). 0: a free slot.
constexpr int kOwnChildSlots = 1024;
std::atomic<pid_t> g_own[kOwnChildSlots];

// Rounds of end_orphans: one per generation of a left-behind tree, and a
// short pause for those that have not ended yet.
constexpr int kOrphanRounds = 64;
constexpr int kRoundPauseMs = 2;
constexpr int kMaxChildren = 2048;

// Which record holds `pid`: OwnChild as int, -1 for none.
int own_kind(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_own) {
    pid_t v = slot.load();
    if (v == pid) return static_cast<int>(OwnChild::kTool);
    if (v == -pid) return static_cast<int>(OwnChild::kDetached);
  }
  return -1;
}

// Reaps `pid` if it has ended; true when it has.
bool reaped(pid_t pid) {
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  return r == pid || (r < 0 && errno == ECHILD);
}

// Whether a registered group's leader (a child of any of our threads) has
// not ended yet; it is left to be reaped by its thread.
bool group_leader_running() {
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t leader = slot.load();
    if (leader <= 0) continue;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0) {
      return true;
    }
  }
  return false;
}

// The rounds of end_orphans and end_all_children: every child that `keep`
// does not keep is sent SIGKILL and reaped once it has ended. With
// `until_groups_end`, the rounds go on while a registered group's leader
// runs: what it leaves comes to us only as it ends.
template <typename Keep>
int end_children(Keep keep, bool until_groups_end) {
  int ended = 0;
  pid_t children[kMaxChildren];
  for (int round = 0; round < kOrphanRounds; ++round) {
    int count = list_own_children(children, kMaxChildren);
    const bool leaders = until_groups_end && group_leader_running();
    if (count <= 0 && !leaders) break;
    bool any = leaders, waiting = leaders;
    for (int i = 0; i < count; ++i) {
      const pid_t pid = children[i];
      if (keep(pid)) continue;
      any = true;
      // Still our unreaped child, so the id names nobody else.
      kill(pid, SIGKILL);
      if (reaped(pid)) {
        ++ended;
      } else {
        waiting = true;
      }
    }
    if (!any) break;
    if (waiting) poll(nullptr, 0, kRoundPauseMs);
  }
  return ended;
}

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

bool become_child_subreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0; }

std::mutex& children_start_mutex() {
  static std::mutex mutex;
  return mutex;
}

bool add_own_child(pid_t pid, OwnChild kind) {
  if (pid <= 0) return false;
  const pid_t value = kind == OwnChild::kTool ? pid : -pid;
  for (std::atomic<pid_t>& slot : g_own) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, value)) return true;
  }
  return false;
}

void remove_own_child(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_own) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

int list_own_children(pid_t* children, int capacity) {
  // The kernel hands orphans to the first live thread of the subreaper,
  // our main thread, whose id is the process id.
  char path[64] = "/proc/self/task/";
  char* at = path + 16;
  char digits[16];
  int n = 0;
  for (pid_t p = getpid(); p > 0 && n < 15; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
  while (n > 0) *at++ = digits[--n];
  const char kTail[] = "/children";
  for (const char* t = kTail; *t != '\0'; ++t) *at++ = *t;
  *at = '\0';
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = 0;
  pid_t value = 0;
  bool in_number = false;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      char c = buffer[i];
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        in_number = true;
      } else if (in_number) {
        if (count < capacity) children[count++] = value;
        value = 0;
        in_number = false;
      }
    }
  }
  if (in_number && count < capacity) children[count++] = value;
  close(fd);
  return count;
}

int end_orphans() {
  std::lock_guard<std::mutex> lock(children_start_mutex());
  // Detached programs that have ended are reaped and forgotten.
  for (std::atomic<pid_t>& slot : g_own) {
    pid_t v = slot.load();
    if (v < 0 && reaped(-v)) slot.store(0);
  }
  return end_children([](pid_t pid) { return own_kind(pid) >= 0; }, false);
}

void end_all_children() {
  end_child_groups();
  end_children([](pid_t pid) { return own_kind(pid) == static_cast<int>(OwnChild::kDetached); }, true);
}

}  // namespace vantrel
