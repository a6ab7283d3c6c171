// One pool of worker threads for every block a report asks: a job is one
// radio's chain of queries, whichever block it belongs to, and the pool's
// threads are the slots (--jobs) they share. A thread is started when a job
// waits and no thread is idle, never more than the slots; an idle thread
// waits in a condition variable and all of them end with the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

class JobPool {
 public:
  explicit JobPool(size_t slots);
  // Waits for the jobs still queued or running, then ends the threads.
  ~JobPool();
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;

  // Queues `job`; jobs start in the order they came. When not one thread
  // can be had the job runs at once on the calling thread. The threads
  // never take SIGWINCH (it is the main thread's).
  void submit(std::function<void()> job);

  // Starts a thread when there is none yet; false when not one can be had.
  // Once true, submit() never runs a job on its caller's thread (a caller
  // that must not run one, such as a thread the jobs wait for, asks first).
  bool has_thread();

  size_t slots() const { return slots_; }
  // The threads started so far (at most slots()).
  size_t threads() const;

 private:
  void work();

  const size_t slots_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool ending_ = false;
};

}  // namespace vantrel
