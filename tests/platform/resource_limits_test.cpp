// The job slots of a pass, sized from what the limits leave room for.
#include "platform/processes/resource_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vantrel {
namespace {

// A figure of -1 means unknown and doesn't bind, and neither does a memory figure left out. The
// tightest known figure decides, divisions round down, and the result stays between 1 and the
// wanted count: 0 free processes still give 1 slot.
TEST(JobSlots, SizedFromTheLimits) {
  struct Case {
    const char* name;
    ResourceFigures figures;
    int wanted;
    int slots;
  } cases[] = {
      {"no limits known", {-1, -1, -1}, 256, 256},
      {"room for all", {8000, 30000, 4000}, 256, 256},
      {"open files: 1024", {1000, -1, -1}, 256, (1000 - kFilesKept) / kFilesPerSlot},
      {"open files: 32", {20, -1, -1}, 256, 1},
      {"processes: 12", {-1, 8, -1}, 256, (8 - kTasksKept) / kTasksPerSlot},
      {"processes: none left", {-1, 0, -1}, 256, 1},
      {"terminals: 20 left", {-1, -1, 20}, 256, 20 - kTerminalsKept},
      {"the tightest counts", {200, 40, 100}, 256, (40 - kTasksKept) / kTasksPerSlot},
      {"memory: 1 GiB", {-1, -1, -1, 1L << 30}, 16256, ((1L << 30) - kBytesKept) / kBytesPerSlot},
      {"memory: nearly none", {-1, -1, -1, 1L << 20}, 256, 1},
      {"a large machine: the terminals bind", {1000000, -1, 4096, 24L << 30}, 16256, 4096 - kTerminalsKept},
      {"never more than wanted", {8000, 30000, 4000}, 4, 4},
      {"one at a time stays", {20, 0, 0}, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(slots_within(c.figures, c.wanted), c.slots) << c.name;
}

// The figures follow the limits as set.
TEST(JobSlots, FiguresReadTheOpenFilesLimit) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered; the hard one stays, so a process without privileges can raise
  // it again afterwards.
  low.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  ResourceFigures figures = read_resource_figures();
  // Restored before the checks, so the rest of the run has its descriptors back whatever they
  // find.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_GT(figures.open_files_free, 0);
  // Strictly below the limit: descriptors already in use must be taken off the 200.
  EXPECT_LT(figures.open_files_free, 200);
  EXPECT_GT(read_resource_figures().memory_free, 0);
}

}  // namespace
}  // namespace vantrel
