// How many tools the system lets us run at once: the open files of our
// limit (RLIMIT_NOFILE), the processes and threads of our user
// (RLIMIT_NPROC), the pseudo-terminals and the memory of the system.
#pragma once

namespace vantrel {

// What is left of each; -1 where there is no limit (or none known).
struct ResourceFigures {
  long open_files_free = -1;  // descriptors we may still open
  long tasks_free = -1;       // processes and threads our user may still start
  long terminals_free = -1;   // pseudo-terminals the system may still give
  long memory_free = -1;      // bytes the system may still give (MemAvailable)
};

// What each tool at once takes: its terminal (our side, the side we
// watch), its exit notice, its answer file and a spare for the start; the
// thread that waits for it and its process; one terminal.
inline constexpr long kFilesPerSlot = 5;
inline constexpr long kTasksPerSlot = 2;
inline constexpr long kTerminalsPerSlot = 1;
// The resident memory of a tool at once: its process (snmpwalk's loaded
// library and its MIB tables, a shell for starutil), the thread's stack
// pages and the record of its progress line.
inline constexpr long kBytesPerSlot = 4L << 20;
// Kept back for everything else: the sweep's sockets, the lists, the
// report; another process of the user; a terminal for the operator.
inline constexpr long kFilesKept = 24;
inline constexpr long kTasksKept = 4;
inline constexpr long kTerminalsKept = 4;
inline constexpr long kBytesKept = 64L << 20;

// The figures now. Our own open files and, without the privilege that the
// process limit does not bind, our user's processes and threads, are
// counted in /proc.
ResourceFigures read_resource_figures();

// The job slots of a pass: `wanted`, fewer when the figures leave room for
// fewer tools at once, never less than 1 (a tool that then cannot start is
// tried again as its start is).
int slots_within(const ResourceFigures& figures, int wanted);

}  // namespace vantrel
