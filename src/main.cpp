// vantrel: sweeps one /24, identifies the radios that answer, and manages
// them from a full-screen table.
#include <memory>
#include <string>

#include "platform/icmp_echo.h"
#include "platform/posix_processes.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "platform/terminal_console.h"
#include "run/run_loop.h"
#include "run/text.h"

int main(int argc, char** argv) {
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }

  auto session = std::make_unique<vantrel::Session>();
  session->command_line = vantrel::trim_blanks(command_line);

  vantrel::TerminalConsole console;
  vantrel::IcmpEcho echo;
  vantrel::PosixProcesses processes(console);
  vantrel::RealClock clock;
  vantrel::RealFiles files;
  vantrel::Platform platform{console, echo, processes, clock, files};

  int status = vantrel::run_vantrel(*session, platform);
  console.restore();
  return status;
}
