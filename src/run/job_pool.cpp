#include "run/job_pool.h"

#include <system_error>
#include <utility>

#include "platform/signals.h"

namespace vantrel {

JobPool::JobPool(size_t slots) : slots_(slots > 0 ? slots : 1) {}

JobPool::~JobPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

size_t JobPool::threads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threads_.size();
}

bool JobPool::has_thread() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!threads_.empty()) return true;
  try {
    ResizeSignalHeld held;  // the new thread keeps this mask
    threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void JobPool::submit(std::function<void()> job) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // An idle thread takes it; else a new one, while there are slots left.
    // A thread counted idle has not taken a job yet, so every queued job
    // beyond the idle ones asks for a thread of its own.
    if (jobs_.size() > idle_ && threads_.size() < slots_) {
      try {
        ResizeSignalHeld held;  // the new thread keeps this mask
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {
          // Not one thread to be had: the caller runs it itself.
          std::function<void()> now = std::move(jobs_.back());
          jobs_.pop_back();
          lock.unlock();
          now();
          return;
        }
        // The threads there share the work.
      }
    }
  }
  queued_.notify_one();
}

void JobPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
    --idle_;
    // Ending: the jobs still queued are run first, so that whoever waits
    // for them is not left waiting.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what it holds goes before the next wait
    lock.lock();
  }
}

}  // namespace vantrel
