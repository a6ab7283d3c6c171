// Outside programs through /bin/sh, sharing our console. Programs are found
// in the working directory first, then along PATH: the tools live beside the
// program.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/processes.h"

namespace vantrel {

class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(Console& console) : console_(console) {}
  // /bin/sh -c command_line with our standard streams; the console is handed
  // over to the child for its run (normal terminal mode, mouse off) and
  // taken back after it. A break key from the terminal reaches both.
  int run_and_wait(const std::string& command_line, Console& console) override;
  // /bin/sh -c command_line in a session of its own, standard streams on
  // /dev/null, orphaned at once (double fork) so it never becomes a zombie.
  void launch(const std::string& command_line) override;

 private:
  Console& console_;
};

// Our environment with PATH = working directory + ":" + PATH (a default
// search path when PATH is unset or empty).
std::vector<std::string> child_environment();

}  // namespace vantrel
