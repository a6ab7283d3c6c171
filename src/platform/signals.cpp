#include "platform/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/files/temp_files.h"
#include "platform/processes/child_groups.h"

namespace vantrel {

namespace {

constexpr int kOutsideSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<void (*)()> g_restore{nullptr};

void end_everything() {
  end_all_children();
  remove_temp_files_now();
  if (void (*restore)() = g_restore.load()) restore();
}

extern "C" void on_break_signal(int) {
  end_everything();
  _exit(130);
}

extern "C" void on_end_signal(int signal_number) {
  end_everything();
  // SA_RESETHAND has put the default action back; it runs on return.
  raise(signal_number);
}

}  // namespace

void handle_ending_signals(void (*restore)(), bool crashes) {
  g_restore.store(restore);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_break_signal;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_end_signal;
  action.sa_flags = SA_RESETHAND;
  for (int s : kOutsideSignals) sigaction(s, &action, nullptr);
  if (crashes) {
    for (int s : kCrashSignals) sigaction(s, &action, nullptr);
  }
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  for (int s : kOutsideSignals) sigaddset(&set, s);
  sigaddset(&set, SIGABRT);
  return set;
}

ResizeSignalHeld::ResizeSignalHeld() {
  sigset_t resize;
  sigemptyset(&resize);
  sigaddset(&resize, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &resize, &previous_);
}

ResizeSignalHeld::~ResizeSignalHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace vantrel
