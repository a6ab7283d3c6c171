// vantrel: sweeps one /24, identifies the radios that answer, and manages
// them from a full-screen table.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/icmp_echo.h"
#include "platform/instance_lock.h"
#include "platform/posix_processes.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "platform/screen.h"
#include "platform/signals.h"
#include "platform/terminal_console.h"
#include "run/data_files.h"
#include "app/options.h"
#include "app/report.h"
#include "app/run_loop.h"
#include "run/text.h"

namespace {

// --report: the same pass on a screen shown nowhere, with no operator to
// answer; no terminal is needed, and a progress line goes to standard error
// when that is one.
int run_report_mode(const vantrel::Options& options) {
  std::string error;
  if (!vantrel::lock_working_folder(&error)) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }
  vantrel::remove_save_leftovers();
  // No terminal to put back: the signals still end the tools' groups and
  // remove a save's temporary files.
  vantrel::handle_ending_signals(nullptr, false);
  // The report keeps standard output and error to itself: the outside tools
  // get /dev/null in their place, so nothing they print lands in the report
  // or in the progress line.
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  int out_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  int err_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (out_fd >= 0 && err_fd >= 0 && null_fd >= 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    out = fdopen(out_fd, "w");
    err = fdopen(err_fd, "w");
    if (out == nullptr || err == nullptr) return 1;
    setvbuf(err, nullptr, _IOLBF, 0);
    dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
  }
  vantrel::Screen screen;
  vantrel::NoOperator no_operator;
  vantrel::ReportProgress progress(isatty(fileno(err)) == 1 ? err : nullptr);
  vantrel::IcmpEcho echo;
  vantrel::PosixProcesses processes(screen);
  vantrel::RealClock clock;
  vantrel::RealFiles files;
  vantrel::Platform platform{screen, no_operator, echo, processes, clock, files};
  return vantrel::run_report(options, platform, out, err, &progress);
}

}  // namespace

int main(int argc, char** argv) {
  vantrel::Options options = vantrel::parse_options(argc, argv);
  switch (options.action) {
    case vantrel::RunAction::kHelp:
      std::fputs(vantrel::kUsageText, stdout);
      return 0;
    case vantrel::RunAction::kVersion:
      std::fputs(vantrel::kVersionText, stdout);
      return 0;
    case vantrel::RunAction::kUsageError:
      std::fprintf(stderr, "vantrel: %s\n%s", options.error.c_str(), vantrel::kUsageText);
      return 2;
    case vantrel::RunAction::kReport:
      return run_report_mode(options);
    case vantrel::RunAction::kConsole:
      break;
  }

  auto session = std::make_unique<vantrel::Session>();
  session->command_line = options.address_text;
  session->jobs = vantrel::jobs_for(options);

  // Before any file is touched: a second vantrel here would share tmp/ and
  // the lists with the first.
  std::string error;
  if (!vantrel::lock_working_folder(&error)) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }

  vantrel::TerminalConsole console;
  if (!console.start(&error)) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }
  // Temporary files of saves that a killed earlier run left here.
  vantrel::remove_save_leftovers();
  vantrel::IcmpEcho echo;
  vantrel::PosixProcesses processes(console);
  vantrel::RealClock clock;
  vantrel::RealFiles files;
  vantrel::Platform platform{console, console, echo, processes, clock, files};

  int status = vantrel::run_vantrel(*session, platform);
  console.restore();
  return status;
}
