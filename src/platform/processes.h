// Outside programs. Command lines go to /bin/sh as they are; whoever builds a
// command line quotes the values it inserts.
#pragma once

#include <string>

#include "platform/console.h"

namespace vantrel {

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the command line and waits for its end. What the program writes to
  // its terminal is drawn on `console` (print_child_output) at its cursor, in
  // its current colours, as it is written. The exit code is not looked at; a
  // program that cannot start is no error. Calls from several threads at
  // once, each with a console of its own, are allowed.
  virtual void run_and_wait(const std::string& command_line, Console& console) = 0;
  // Starts the command line detached (own session, standard streams on
  // /dev/null) and returns at once; it is never waited for.
  virtual void launch(const std::string& command_line) = 0;
};

}  // namespace vantrel
