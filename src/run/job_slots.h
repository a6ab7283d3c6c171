// The slots of the radios asked at once (--jobs), shared by every block a
// report asks side by side: a chain of a radio's tools holds one slot while
// it runs, whichever block it belongs to.
#pragma once

#include <condition_variable>
#include <mutex>

namespace vantrel {

class JobSlots {
 public:
  explicit JobSlots(int slots) : free_(slots > 0 ? slots : 1) {}
  JobSlots(const JobSlots&) = delete;
  JobSlots& operator=(const JobSlots&) = delete;

  // Blocks until a slot is free and takes it. A slot is only ever held by a
  // running chain, which gives it back when it ends, so the wait ends.
  void take() {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
  }
  void give_back() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  int free_;
};

// Holds a slot for its lifetime; with no slots to share, holds nothing.
class JobSlot {
 public:
  explicit JobSlot(JobSlots* slots) : slots_(slots) {
    if (slots_ != nullptr) slots_->take();
  }
  ~JobSlot() {
    if (slots_ != nullptr) slots_->give_back();
  }
  JobSlot(const JobSlot&) = delete;
  JobSlot& operator=(const JobSlot&) = delete;

 private:
  JobSlots* slots_;
};

}  // namespace vantrel
