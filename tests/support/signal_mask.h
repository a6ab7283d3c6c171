// What the pools' tests ask of the thread they run on.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace vantrel {

// Whether the calling thread has SIGWINCH blocked (it is the main thread's).
inline bool resize_blocked_here() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGWINCH) == 1;
}

}  // namespace vantrel
