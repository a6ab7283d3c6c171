// Jobs shared out over a few threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace vantrel {

// Runs job(0) .. job(count - 1) on up to `workers` threads and returns when all are done. When no thread can
// be started the calling thread runs them itself; fewer threads than asked share the work. Each thread
// blocks SIGWINCH while it runs (it is the main thread's).
void run_on_workers(size_t count, size_t workers, const std::function<void(size_t index)>& job);

// run_on_workers for a caller that has its own work while the jobs run: the
// threads start at once, each taking the next job in index order; wait()
// (or the end of the pool) returns when all jobs are done, running them on
// the calling thread when not one thread could be started.
class WorkerPool {
 public:
  WorkerPool(size_t count, size_t workers, std::function<void(size_t index)> job);
  ~WorkerPool() { wait(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // How many threads run the jobs (0: wait() runs them).
  size_t threads() const { return threads_.size(); }
  void wait();

 private:
  void work();

  size_t count_;
  std::function<void(size_t)> job_;
  std::atomic<size_t> next_{0};
  std::vector<std::thread> threads_;
};

}  // namespace vantrel
