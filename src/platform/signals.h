// The program's ending signals, for the console and the report mode alike:
// the break key (SIGINT) ends the program with status 130, SIGTERM, SIGHUP
// and SIGQUIT (and, with crashes, SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT) by their default action; each first ends the outside programs'
// groups and whatever they left behind (end_all_children), removes a
// save's temporary files and calls `restore`.
#pragma once

#include <signal.h>

namespace vantrel {

// `restore` runs inside the handler: only async-signal-safe calls (write,
// tcsetattr); nullptr for nothing to put back.
void handle_ending_signals(void (*restore)(), bool crashes);

// The ending signals that can come from outside, and SIGABRT (the other
// crash signals left out): blocked while the terminal is being put back,
// and while a tool is started and its group recorded.
sigset_t ending_signals();

// While it lives, the calling thread does not take SIGWINCH, nor do the
// threads it starts meanwhile (they keep that mask): the resize signal is
// the main thread's, whose wait it ends so that the window is painted at
// once.
class ResizeSignalHeld {
 public:
  ResizeSignalHeld();
  ~ResizeSignalHeld();
  ResizeSignalHeld(const ResizeSignalHeld&) = delete;
  ResizeSignalHeld& operator=(const ResizeSignalHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace vantrel
