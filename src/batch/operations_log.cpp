#include "batch/operations_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interrogation/command_line.h"
#include "platform/files/safe_files.h"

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
  std::string error;
  int fd = open_plain_file(path_, O_WRONLY | O_APPEND | O_CREAT, Links::kTrusted, &error, 0644);
  if (fd >= 0) {
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    // One write: with O_APPEND the line lands whole at the end, after any
    // other writer's line.
    ssize_t n;
    do {
      n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = std::strerror(errno);
    } else if (static_cast<size_t>(n) != line.size()) {
      error = "the disk is full";
    } else if (fdatasync(fd) != 0 && errno != EINVAL) {
      error = std::strerror(errno);
    }
    if (n > 0 && static_cast<size_t>(n) != line.size()) {
      // Half a line would glue the next one to it: the log goes back to
      // what it was.
      if (!sized || ftruncate(fd, before.st_size) != 0)
        error += ", and half a line is left in it";
      else
        error += "; the line was taken back";
    }
    ::close(fd);
  }
  if (error.empty()) return true;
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
