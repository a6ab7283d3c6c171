// vantrel: sweeps one /24, identifies the radios that answer, and manages
// them from a full-screen table.
#include <cstdio>
#include <memory>
#include <string>

#include "app/options.h"
#include "app/report.h"
#include "app/run_loop.h"
#include "platform/clock/real_clock.h"
#include "platform/files/instance_lock.h"
#include "platform/files/real_files.h"
#include "platform/icmp/icmp_echo.h"
#include "platform/own_process.h"
#include "platform/processes/child_groups.h"
#include "platform/processes/posix_processes.h"
#include "platform/signals.h"
#include "platform/terminal/terminal_console.h"
#include "run/data_files.h"
#include "run/text.h"
#include "screen/screen.h"

namespace {

// The standard streams as vantrel needs them. A closed standard input or
// error is put on /dev/null, so that no file opened later takes its number
// (and the screen or a message lands in it). With standard output closed
// there is nowhere to draw or report: said on standard error, false.
bool standard_streams_ready() {
  if (!vantrel::standard_streams_opened()) {
    std::fprintf(stderr,
                 "vantrel: standard output is closed; there is nowhere to show the screen"
                 " or the report\n");
    return false;
  }
  return true;
}

// Before any file of the site is touched: a folder that another user can
// change is refused (their links would turn the saves against the
// operator's files), then the working directory's lock is taken (a second
// vantrel there would share tmp/ and the lists with the first). False when
// vantrel must not run; the reason is on standard error.
bool site_ready() {
  if (vantrel::Result<void> safe = vantrel::site_folder_hazard(); !safe) {
    std::fprintf(stderr, "vantrel: %s\n", safe.failure().sentence.c_str());
    return false;
  }
  if (vantrel::Result<void> locked = vantrel::lock_working_folder(); !locked) {
    std::fprintf(stderr, "vantrel: %s\n", locked.failure().sentence.c_str());
    return false;
  }
  return true;
}

// --report: the same pass on a screen shown nowhere, with no operator to
// answer; no terminal is needed, and a progress line goes to standard error
// when that is one.
int run_report_mode(const vantrel::Options& options) {
  if (!site_ready()) return 1;
  vantrel::remove_save_leftovers();
  // No terminal to put back: the signals still end the tools' groups and
  // remove a save's temporary files.
  vantrel::handle_ending_signals(nullptr, false);
  // Thousands of tools and SNMP walks at once, each tool with its terminal,
  // and up to 64 sweeps: the soft limit of open files is raised as far as
  // the hard one lets it, so that the descriptors are not what bounds the
  // job slots (nothing here uses select, which could not take them).
  vantrel::raise_open_files_limit(1L << 20);
  // The report keeps standard output and error to itself: the outside tools
  // get /dev/null in their place, so nothing they print lands in the report
  // or in the progress line.
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  if (!vantrel::keep_standard_streams(&out, &err)) return 1;
  vantrel::share_allocator_arenas();
  vantrel::Screen screen;
  vantrel::NoInput no_operator;
  vantrel::ReportProgress progress(vantrel::is_terminal(err) ? err : nullptr);
  vantrel::IcmpEcho echo;
  vantrel::PosixProcesses processes(screen);
  vantrel::RealClock clock;
  vantrel::RealFiles files;
  vantrel::Platform platform{screen, no_operator, echo, processes, clock, files};
  return vantrel::run_report(options, platform, out, err, &progress);
}

}  // namespace

int main(int argc, char** argv) {
  // Under a service manager that grants the ping capability as an ambient
  // one, the outside programs would get it too: it stays with vantrel.
  vantrel::keep_ambient_capabilities_to_ourselves();
  // What a tool leaves running when it ends (setsid or not) comes to us, to
  // be ended, instead of living on under init.
  vantrel::become_child_subreaper();
  if (!standard_streams_ready()) return 1;
  vantrel::Options options = vantrel::parse_options(argc, argv);
  switch (options.action) {
    case vantrel::RunAction::kHelp:
      std::fputs(vantrel::kUsageText, stdout);
      return 0;
    case vantrel::RunAction::kVersion:
      std::fputs(vantrel::kVersionText, stdout);
      return 0;
    case vantrel::RunAction::kUsageError:
      if (options.report_format == vantrel::ReportFormat::kJson && !options.report_addresses.empty()) {
        // A bad address of a JSON report: the reason as JSON too, and an
        // empty document where the report would have been.
        std::fputs(vantrel::usage_error_text(options.error).c_str(), stderr);
        std::fputs(vantrel::json_error_line(options.error, options.report_addresses[0]).c_str(), stderr);
        if (options.report_output.empty()) std::fputs("[]\n", stdout);
        return vantrel::kReportUsage;
      }
      std::fputs(vantrel::usage_error_text(options.error).c_str(), stderr);
      return 2;
    case vantrel::RunAction::kReport:
      return run_report_mode(options);
    case vantrel::RunAction::kConsole:
      break;
  }

  auto session = std::make_unique<vantrel::Session>();
  session->command_line = options.address_text;
  session->jobs = vantrel::jobs_for(options);

  if (!site_ready()) return 1;

  vantrel::TerminalConsole console;
  if (vantrel::Result<void> started = console.start(); !started) {
    // The no-terminal message names the program itself.
    const std::string& error = started.failure().sentence;
    bool named = error == vantrel::kNoTerminalMessage;
    std::fprintf(stderr, "%s%s\n", named ? "" : "vantrel: ", error.c_str());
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
