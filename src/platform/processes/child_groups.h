// The outside programs we start and everything they start in turn. Each
// waited-for child leads a session and process group of its own on a
// pseudo-terminal of ours; its group is registered while it runs, so that
// every way out of the program (the break key, an ending signal, a lost
// terminal, a normal exit) can end it first. We are the child subreaper of
// all of them: a process a tool leaves behind, however it left the tool's
// group or session (setsid, a double fork), comes to us once its parent
// has gone, and is ended here.
#pragma once

#include <sys/types.h>

#include <mutex>

namespace vantrel {

// Groups that can be registered at once; more than the parallel runs ever
// take.
inline constexpr int kChildGroupSlots = 320;

// Records a running group (its leader's process id); returns the slot to
// release, or -1 when every slot is taken (the group then relies on the
// hang-up of its terminal alone). Thread-safe.
int add_child_group(pid_t group);
// Forgets the group of a slot add_child_group returned; call it before the
// leader is reaped, so that the id can never name a stranger. -1 is ignored.
void remove_child_group(int slot);
// Sends SIGKILL to every registered group. Async-signal-safe: it only reads
// atomics and calls kill(), so signal handlers call it.
void end_child_groups();

// Makes this process the child subreaper of its descendants
// (PR_SET_CHILD_SUBREAPER): orphans of our tools become our children, not
// init's. False where the kernel has no such thing.
bool become_child_subreaper();

// Held while a child is started and recorded (add_own_child), so that
// end_orphans never takes a child just started for an orphan.
std::mutex& children_start_mutex();

// What a child of ours is: a tool being waited for (until it is reaped), or
// a program started detached (a window), which is never ended and is reaped
// when it ends.
enum class OwnChild { kTool, kDetached };
// Records a direct child of ours as accounted for; false when the record is
// full (the child is then an orphan to end_orphans). Thread-safe.
bool add_own_child(pid_t pid, OwnChild kind);
// Forgets a tool once it is reaped.
void remove_own_child(pid_t pid);

// Ends (SIGKILL) and reaps every child of ours that is no recorded tool or
// detached program: what our tools left behind. Round by round, since the
// children of an orphan come to us as it ends, for a bounded number of
// rounds. Reaps the detached programs that have ended. Takes
// children_start_mutex. Returns how many it ended.
int end_orphans();

// On the way out (signal handlers): every registered group ended, then
// every child but the detached programs, round by round (bounded), so that
// no tool and nothing a tool started outlives us. Async-signal-safe.
void end_all_children();

// The process ids of our children (of the main thread, to which the kernel
// gives the orphans), up to `capacity`; async-signal-safe. -1 when the
// kernel does not tell (no /proc/PID/task/TID/children).
int list_own_children(pid_t* children, int capacity);

}  // namespace vantrel
