// Outside programs. Command lines go to /bin/sh as they are; whoever builds a
// command line quotes the values it inserts.
#pragma once

#include <string>

#include "platform/console.h"

namespace vantrel {

inline constexpr int kNotStarted = -1;

class Processes {
 public:
  virtual ~Processes() = default;
  // Runs the command line and waits for its end. What the program writes to
  // its terminal is drawn on `console` (print_child_output) at its cursor, in
  // its current colours, as it is written. A program that cannot start is
  // no error. Calls from several threads at once, each with a console of its
  // own, are allowed. Returns the shell's exit status (0..255; 127 when the
  // program was not found), 128 + N when signal N ended it, or
  // kNotStarted when no shell could be started.
  virtual int run_and_wait(const std::string& command_line, Console& console) = 0;
  // Starts the command line detached (own session, standard streams on
  // /dev/null) and returns at once; it is never waited for.
  virtual void launch(const std::string& command_line) = 0;
};

}  // namespace vantrel
