#include "platform/posix_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace vantrel {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Signals a child gets back at their default action, whatever we did with
// them (an ignored SIGPIPE or SIGINT would otherwise be inherited).
constexpr int kDefaultSignals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD,
                                   SIGTSTP, SIGTTIN, SIGTTOU, SIGWINCH, SIGALRM, SIGUSR1,
                                   SIGUSR2};

// argv and envp for execve, built before any fork: the child of a threaded
// program may only make async-signal-safe calls.
struct ChildArgs {
  explicit ChildArgs(const std::string& command_line)
      : command(command_line), environment(child_environment()) {
    argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::string command;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The child's end as run_and_wait reports it.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kNotStarted;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotStarted;
}

}  // namespace

std::string helper_directory_of(const std::string& binary) {
  std::string folder = binary.substr(0, binary.rfind('/') + 1);
  char resolved[PATH_MAX];
  if (realpath((folder + VANTREL_HELPER_DIR_FROM_BIN).c_str(), resolved) == nullptr) return "";
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return resolved;
}

std::string helper_directory() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  return helper_directory_of(std::string(exe, static_cast<size_t>(n)));
}

std::string child_search_path(std::string_view path, std::string_view helper_dir, std::string_view cwd) {
  if (path.empty()) path = kDefaultPath;
  std::string search;
  auto add = [&search](std::string_view folder) {
    if (!search.empty()) search += ':';
    search += folder;
  };
  // Empty and relative entries name the working directory or folders in it:
  // the working directory comes last, so they are left out.
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string_view entry = path.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') add(entry);
    start = end + 1;
  }
  if (!helper_dir.empty()) add(helper_dir);
  add(cwd);
  return search;
}

std::vector<std::string> child_environment() {
  std::string cwd = ".";
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) cwd = buffer;
  const char* path = std::getenv("PATH");
  std::string search = child_search_path(path != nullptr ? path : "", helper_directory(), cwd);

  std::vector<std::string> environment;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("PATH=", 0) == 0) continue;
    environment.push_back(std::move(entry));
  }
  environment.push_back("PATH=" + search);
  return environment;
}

int PosixProcesses::run_and_wait(const std::string& command_line, Console& console) {
  (void)console;  // the child writes to our terminal itself for now
  ChildArgs args(command_line);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : kDefaultSignals) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Our own descriptors (sockets, the terminal) are no business of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  console_.suspend_for_child();
  pid_t pid = 0;
  int status = kNotStarted;
  // A program that cannot be started is no error: the caller reads empty
  // answers.
  if (posix_spawn(&pid, kShell, &actions, &attr, args.argv.data(), args.envp.data()) == 0) {
    status = wait_for(pid);
  }
  console_.resume_after_child();

  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return status;
}

void PosixProcesses::launch(const std::string& command_line) {
  ChildArgs args(command_line);
  console_.flush();

  pid_t pid = fork();
  if (pid == 0) {
    // First child: a session of its own, then the grandchild runs the
    // command and we end at once, so init adopts it.
    setsid();
    pid_t grandchild = fork();
    if (grandchild != 0) _exit(0);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (null_fd > 2) close(null_fd);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    closefrom(3);
#endif
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kDefaultSignals) sigaction(s, &action, nullptr);
    sigset_t mask;
    sigemptyset(&mask);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(kShell, args.argv.data(), args.envp.data());
    _exit(127);
  }
  if (pid > 0) wait_for(pid);  // the first child ends at once
}

}  // namespace vantrel
