#include "run/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "support/signal_mask.h"

namespace vantrel {
namespace {

// Every job runs exactly once, on a worker that does not take SIGWINCH, and
// the caller's own mask is as it was; with no thread (0 workers) the caller
// runs them all itself.
TEST(WorkerPool, EveryJobRunsOnceOnAWorkerWithoutTheResizeSignal) {
  struct Case {
    size_t count, workers;
  } cases[] = {{0, 4}, {1, 1}, {5, 2}, {3, 8}, {64, 7}, {6, 0}};
  for (const Case& c : cases) {
    ASSERT_FALSE(resize_blocked_here());
    std::vector<std::atomic<int>> runs(c.count);
    std::mutex mutex;
    std::vector<std::thread::id> on;
    std::atomic<int> unblocked{0};
    run_on_workers(c.count, c.workers, [&](size_t i) {
      runs[i].fetch_add(1);
      if (!resize_blocked_here()) unblocked.fetch_add(1);
      std::lock_guard<std::mutex> lock(mutex);
      on.push_back(std::this_thread::get_id());
    });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i].load(), 1) << c.count << "/" << c.workers << " job " << i;
    EXPECT_FALSE(resize_blocked_here());
    if (c.workers == 0) {
      for (std::thread::id id : on) EXPECT_EQ(id, std::this_thread::get_id());
    } else {
      EXPECT_EQ(unblocked.load(), 0) << c.count << "/" << c.workers;
      for (std::thread::id id : on) EXPECT_NE(id, std::this_thread::get_id());
    }
  }
}

// The started pool leaves the caller free while the jobs run: a job that
// waits for the caller ends only because the caller went on.
TEST(WorkerPool, TheCallerGoesOnWhileTheJobsRun) {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int done = 0;
  {
    WorkerPool pool(3, 2, [&](size_t) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return released; });
      ++done;
    });
    ASSERT_EQ(pool.threads(), 2u);
    {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
    }
    changed.notify_all();
    pool.wait();
    EXPECT_EQ(done, 3);
  }
  // No thread: wait() runs the jobs in index order on the caller.
  std::vector<size_t> order;
  WorkerPool alone(4, 0, [&](size_t i) { order.push_back(i); });
  EXPECT_EQ(alone.threads(), 0u);
  EXPECT_TRUE(order.empty());
  alone.wait();
  EXPECT_EQ(order, (std::vector<size_t>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace vantrel
