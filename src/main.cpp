// vantrel: sweeps one /24, identifies the radios that answer, and manages
// them from a full-screen table.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/icmp_echo.h"
#include "platform/posix_processes.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "platform/terminal_console.h"
#include "run/run_loop.h"
#include "run/text.h"

namespace {

constexpr char kVersionText[] = "vantrel 0.99t\n";

constexpr char kUsageText[] =
    "Usage: vantrel [ADDRESS]\n"
    "       vantrel --help | --version\n"
    "\n"
    "Pings every host of the /24 block of ADDRESS (for example 10.42.23.1 for\n"
    "10.42.23.0/24), identifies the radios that answer with snmpwalk and the\n"
    "vendor's starutil, and shows them in a full-screen table worked with the\n"
    "function keys and the mouse. Without ADDRESS it asks for one.\n"
    "\n"
    "Run it in a site's working directory: vantrel.ini (community, password;\n"
    "CR LF line ends), network/, firmware/, scripts/ and tmp/ are read there.\n"
    "Sending pings needs root or the cap_net_raw capability. F10 in the table\n"
    "opens readme.txt; see also vantrel(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // An address never begins with "-": these two are options, anything else
  // is the address.
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs(kVersionText, stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsageText, stdout);
    return 0;
  }

  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }

  auto session = std::make_unique<vantrel::Session>();
  session->command_line = vantrel::trim_blanks(command_line);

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
