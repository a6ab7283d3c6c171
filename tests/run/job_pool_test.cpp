#include "run/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/signal_mask.h"

namespace vantrel {
namespace {

// Jobs that hold their thread until released, counting how many run.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0, done = 0;
  bool open = false;
  std::set<std::thread::id> threads;
  bool resize_taken = false;

  void job() {
    std::unique_lock<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
    if (!resize_blocked_here()) resize_taken = true;
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
    --running;
    ++done;
    changed.notify_all();
  }
  // Waits (bounded) until `n` jobs run at once.
  bool wait_running(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// A thread is started only for a job that finds none idle, never more than
// the slots; the jobs beyond them wait their turn and all run, on threads
// that do not take SIGWINCH; the end of the pool waits for the queued ones.
TEST(JobPool, ThreadsAsJobsWaitNeverMoreThanTheSlots) {
  Gate gate;
  {
    JobPool pool(8);
    EXPECT_EQ(pool.threads(), 0u);
    for (int i = 0; i < 3; ++i) pool.submit([&] { gate.job(); });
    ASSERT_TRUE(gate.wait_running(3));
    EXPECT_EQ(pool.threads(), 3u) << "a thread for each job that waits, no more";
    for (int i = 0; i < 17; ++i) pool.submit([&] { gate.job(); });
    ASSERT_TRUE(gate.wait_running(8));
    EXPECT_EQ(pool.threads(), 8u);
    gate.release();
  }
  EXPECT_EQ(gate.done, 20);
  EXPECT_EQ(gate.most, 8);
  EXPECT_LE(gate.threads.size(), 8u);
  EXPECT_FALSE(gate.resize_taken);
  EXPECT_FALSE(resize_blocked_here()) << "the caller's mask is as it was";
}

// Many submitters at once (the blocks' threads), many short jobs: each runs
// once, on at most `slots` threads.
TEST(JobPool, ManySubmittersEachJobOnce) {
  constexpr int kBlocks = 6, kChains = 200;
  std::vector<std::atomic<int>> runs(kBlocks * kChains);
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    JobPool pool(5);
    std::vector<std::thread> blocks;
    for (int b = 0; b < kBlocks; ++b) {
      blocks.emplace_back([&, b] {
        for (int c = 0; c < kChains; ++c) {
          pool.submit([&, i = b * kChains + c] {
            runs[static_cast<size_t>(i)].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
          });
        }
      });
    }
    for (std::thread& t : blocks) t.join();
    EXPECT_LE(pool.threads(), 5u);
  }
  for (size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  EXPECT_LE(threads.size(), 5u);
}

// A job given by a thread that must not run it (the SNMP walks' own) never
// runs there once the pool has a thread.
TEST(JobPool, AJobNeverRunsOnItsGiverOnceThePoolHasAThread) {
  JobPool pool(1);
  ASSERT_TRUE(pool.has_thread());
  EXPECT_EQ(pool.threads(), 1u);
  std::mutex mutex;
  std::condition_variable ran;
  std::thread::id runner;
  bool done = false;
  pool.submit([&] {
    std::lock_guard<std::mutex> lock(mutex);
    runner = std::this_thread::get_id();
    done = true;
    ran.notify_one();
  });
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
  EXPECT_NE(runner, std::this_thread::get_id());
  EXPECT_TRUE(pool.has_thread());
  EXPECT_EQ(pool.threads(), 1u);
}

}  // namespace
}  // namespace vantrel
