#include "platform/posix_processes.h"

#include <cstdlib>

namespace vantrel {

// Placeholder until the command runner lands.
void PosixProcesses::run_and_wait(const std::string& command_line) {
  console_.suspend_for_child();
  int rc = std::system(command_line.c_str());
  (void)rc;
  console_.resume_after_child();
}

void PosixProcesses::launch(const std::string& command_line) {
  int rc = std::system((command_line + " </dev/null >/dev/null 2>&1 &").c_str());
  (void)rc;
}

}  // namespace vantrel
