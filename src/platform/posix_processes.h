// Outside programs through /bin/sh, sharing our console.
#pragma once

#include "platform/console.h"
#include "platform/processes.h"

namespace vantrel {

class PosixProcesses : public Processes {
 public:
  explicit PosixProcesses(Console& console) : console_(console) {}
  void run_and_wait(const std::string& command_line) override;
  void launch(const std::string& command_line) override;

 private:
  Console& console_;
};

}  // namespace vantrel
