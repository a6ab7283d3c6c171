// Wakes a thread that waits for others: a counter that every wake() adds
// to, waited on in poll.
#pragma once

namespace vantrel {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // False when the counter could not be had (then nothing wakes a wait).
  bool ok() const { return fd_ >= 0; }
  // From any thread.
  void wake();
  // Blocks until woken (at once when woken since the last wait); false
  // when a signal ended the wait first.
  bool wait();

 private:
  int fd_;
};

}  // namespace vantrel
