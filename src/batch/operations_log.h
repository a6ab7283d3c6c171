// network/operations.log: one line per device and batch operation, appended
// as each device is done.
//
// A line is five fields separated by a tab, ended by a line feed:
//   time       local time with its offset, 2026-12-22T08:15:02+01:00
//   operation  firmware-upload, reboot, cbq-upload, mark-alien,
//              fetch-hostname or clean-config
//   address    the device's address
//   command    the command line as run, the device password shown as ***
//              (an empty one as nothing, as it ran; "-" when no outside
//              program runs)
//   status     the program's exit status (128 + N when signal N ended it,
//              "not-started" when no shell could start); for mark-alien
//              "added" (stored, and the list saved), "failed" (stored, but
//              the list could not be saved), "listed" (already in the list)
//              or "list-full"
// Every byte below 32 and 127 in a field is written as \xHH and a backslash
// as \\, so no line holds a control byte or splits in two.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vantrel {

inline constexpr char kOperationsLogFile[] = "network/operations.log";
inline constexpr char kPasswordShown[] = "***";

// The local time of `when` in ISO 8601 with the offset: 2026-12-22T08:15:02+01:00.
std::string iso_local_time(std::time_t when);

// `text` with bytes below 32, 127 and the backslash written as escapes.
std::string log_field(std::string_view text);

// The status field for what run_and_wait returned.
std::string exit_status_text(int status);

// One log line, its line feed included.
std::string operations_log_line(std::time_t when, std::string_view operation, std::string_view address,
                                std::string_view command, std::string_view status);

// The lines of one batch operation. A line that cannot be written is said in
// light red on the batch screen (once per operation) and the operation goes
// on.
class OperationsLog {
 public:
  OperationsLog(Console& console, std::string operation, std::string path = kOperationsLogFile);

  // Appends one line with a single write, flushed to disk; false when it
  // could not be written. A line is there whole or not at all: a write cut
  // short (a full disk) is cut back to the log's old size. The log is a
  // plain file (a FIFO or device there is refused, never waited on) reached
  // only through the operator's or root's links.
  bool record(std::string_view address, std::string_view command, std::string_view status);

  // Runs the command line that `build` makes with the password as it goes on
  // a command line, records it as `build` makes it with *** in its place
  // (nothing for an empty password), and returns the exit status.
  int run(Processes& processes, std::string_view address, std::string_view password,
          const std::function<std::string(std::string_view password_value)>& build);

  // A line could not be written and that was said.
  bool failure_shown() const { return failure_shown_; }

 private:
  Console& console_;
  std::string operation_;
  std::string path_;
  bool failure_shown_ = false;
};

}  // namespace vantrel
