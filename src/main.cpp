// vantrel: sweeps one /24, identifies the radios that answer, and manages
// them from a full-screen table.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/icmp_echo.h"
#include "platform/posix_processes.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "platform/terminal_console.h"
#include "run/options.h"
#include "run/run_loop.h"
#include "run/text.h"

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
      std::fputs("vantrel: --report is not available in this build\n", stderr);
      return 2;
    case vantrel::RunAction::kConsole:
      break;
  }

  auto session = std::make_unique<vantrel::Session>();
  session->command_line = options.address_text;

  vantrel::TerminalConsole console;
  std::string error;
  if (!console.start(&error)) {
    std::fprintf(stderr, "vantrel: %s\n", error.c_str());
    return 1;
  }
  vantrel::IcmpEcho echo;
  vantrel::PosixProcesses processes(console);
  vantrel::RealClock clock;
  vantrel::RealFiles files;
  vantrel::Platform platform{console, echo, processes, clock, files};

  int status = vantrel::run_vantrel(*session, platform);
  console.restore();
  return status;
}
