// The process groups of the outside programs we wait for, so that every way
// out of the program (the break key, an ending signal, a lost terminal, a
// normal exit) can end them first. Each waited-for child leads a session and
// process group of its own on a pseudo-terminal of ours.
#pragma once

#include <sys/types.h>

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

}  // namespace vantrel
