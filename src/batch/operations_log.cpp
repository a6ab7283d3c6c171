#include "batch/operations_log.h"

#include <cstdio>

#include "interrogation/command_line.h"
#include "platform/files/file_bytes.h"

namespace vantrel {

std::string iso_local_time(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, offset % 3600 / 60);
  return std::string(text) + zone;
}

std::string log_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte == 127) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string exit_status_text(int status) {
  return status == kNotStarted ? std::string("not-started") : std::to_string(status);
}

std::string operations_log_line(std::time_t when, std::string_view operation, std::string_view address,
                                std::string_view command, std::string_view status) {
  std::string line = iso_local_time(when);
  for (std::string_view field : {operation, address, command, status}) {
    line += '\t';
    line += log_field(field);
  }
  line += '\n';
  return line;
}

OperationsLog::OperationsLog(Console& console, std::string operation, std::string path)
    : console_(console), operation_(std::move(operation)), path_(std::move(path)) {}

bool OperationsLog::record(std::string_view address, std::string_view command, std::string_view status) {
  const std::string line = operations_log_line(std::time(nullptr), operation_, address, command, status);
  Result<void> appended = append_whole_line(path_, line);
  if (appended) return true;
  const std::string& error = appended.failure().sentence;
  if (!failure_shown_) {
    failure_shown_ = true;
    int colour = console_.foreground();
    if (console_.cursor_column() != 1) console_.new_line();  // its own line, after the tool's output
    console_.set_color(kLightRed);
    console_.print_text(" operations.log could not be written: " + error);
    console_.new_line();
    console_.set_color(colour);
  }
  return false;
}

int OperationsLog::run(Processes& processes, std::string_view address, std::string_view password,
                       const std::function<std::string(std::string_view password_value)>& build) {
  int status = processes.run_and_wait(build(shell_value(password)), console_);
  // An empty password went on the command line as nothing: shown as such.
  record(address, build(password.empty() ? std::string_view() : std::string_view(kPasswordShown)),
         exit_status_text(status));
  return status;
}

}  // namespace vantrel
