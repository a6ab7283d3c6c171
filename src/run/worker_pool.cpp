#include "run/worker_pool.h"

#include <system_error>

#include "platform/signals.h"

namespace vantrel {

WorkerPool::WorkerPool(size_t count, size_t workers, std::function<void(size_t index)> job)
    : count_(count), job_(std::move(job)) {
  if (workers > count) workers = count;
  // The threads start with SIGWINCH blocked and keep it so.
  ResizeSignalHeld held;
  threads_.reserve(workers);
  for (size_t k = 0; k < workers; ++k) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: the ones there share the work
    }
  }
}

void WorkerPool::work() {
  for (size_t i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) job_(i);
}

void WorkerPool::wait() {
  // Not one thread to be had: the caller runs the jobs itself.
  if (threads_.empty()) work();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void run_on_workers(size_t count, size_t workers, const std::function<void(size_t index)>& job) {
  WorkerPool pool(count, workers, job);
  pool.wait();
}

}  // namespace vantrel
