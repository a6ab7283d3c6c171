// Outside programs. Command lines go to /bin/sh as they are; whoever builds a
// command line quotes the values it inserts.
#pragma once

#include <string>

namespace vantrel {

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the command line attached to our console and waits for its end.
  // The exit code is not looked at; a program that cannot start is no error.
  virtual void run_and_wait(const std::string& command_line) = 0;
  // Starts the command line detached (own session, standard streams on
  // /dev/null) and returns at once; it is never waited for.
  virtual void launch(const std::string& command_line) = 0;
};

}  // namespace vantrel
