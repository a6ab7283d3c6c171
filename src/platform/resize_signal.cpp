#include "platform/resize_signal.h"

#include <pthread.h>
#include <signal.h>

namespace vantrel {

void block_resize_signal() {
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &resize, nullptr);
}

}  // namespace vantrel
