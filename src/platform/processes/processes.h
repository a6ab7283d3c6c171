// Outside programs. Command lines go to /bin/sh as they are; whoever builds a
// command line quotes the values it inserts.
#pragma once

#include <optional>
#include <string>

#include "screen/console.h"

namespace vantrel {

inline constexpr int kNotStarted = -1;

// A query tool's run: one simple command whose standard output is the
// answer file, opened by us (never by the shell's redirection, so that
// nothing planted under the answer's name can block or redirect it).
struct ToolRun {
  // The command line for /bin/sh without the redirection, one simple
  // command ("snmpwalk -v 2c ... 1.3.6.1.2.1.1.1").
  std::string command_line;
  // The answer file, "tmp/ADDRESS.temp.txt"; created, or emptied, for the run.
  std::string answer_path;
  // Past this the tool's group and everything it started are ended; 0: no
  // deadline.
  int deadline_seconds = 0;
  // The answer read back, at most this many bytes.
  size_t answer_limit = 1 << 20;
};

// How a tool's run went.
struct ToolEnd {
  // As run_and_wait answers.
  int status = kNotStarted;
  // The deadline passed: the tool was ended, its answer is not to be used.
  bool timed_out = false;
  // The tool could not be asked at all: its shell, its terminal or its
  // answer file could not be had, tried again for a while; `reason` says
  // what was short.
  bool not_asked = false;
  std::string reason;
  // What the tool wrote to its standard output, up to answer_limit bytes
  // (`whole` when that is all of it); nothing when the run had no answer
  // file.
  std::optional<std::string> answer;
  bool whole = false;
};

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
  // /dev/null) and returns at once; it is never waited for or ended.
  virtual void launch(const std::string& command_line) = 0;
  // A query tool as run_and_wait runs a command line, its standard output
  // in run.answer_path. This default hands the shell the line with its
  // redirection (" > " + answer_path) and reads the file back by name, as a
  // stand-in that plays the tool from the line expects.
  virtual ToolEnd run_tool(const ToolRun& run, Console& console);
};

}  // namespace vantrel
