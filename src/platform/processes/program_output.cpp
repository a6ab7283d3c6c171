#include "platform/processes/program_output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel {

Result<std::string> program_output(const std::vector<std::string>& argv, size_t keep) {
  if (argv.empty()) return Failure{EINVAL, "no program to run"};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Failure{errno, std::strerror(errno)};
  pid_t pid = fork();
  if (pid < 0) {
    Failure failure{errno, std::strerror(errno)};
    close(out[0]);
    close(out[1]);
    return failure;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    dup2(out[1], 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < keep) output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Failure{0, argv[0] + " did not end with status 0"};
  }
  return output;
}

}  // namespace vantrel
