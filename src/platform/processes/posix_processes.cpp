#include "platform/processes/posix_processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/files/folder_handle.h"
#include "platform/files/safe_files.h"
#include "platform/own_process.h"
#include "platform/processes/child_groups.h"
#include "platform/signals.h"

extern char** environ;

namespace vantrel {

namespace {

constexpr const char* kShell = "/bin/sh";
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Signals a child gets back at their default action, whatever we did with
// them (an ignored SIGPIPE or SIGINT would otherwise be inherited).
constexpr int kDefaultSignals[] = {SIGINT,  SIGQUIT, SIGPIPE,  SIGTERM, SIGHUP,  SIGCHLD, SIGTSTP,
                                   SIGTTIN, SIGTTOU, SIGWINCH, SIGALRM, SIGUSR1, SIGUSR2};

// The attributes of every child: its signals at their defaults, none
// blocked, in a session of its own. posix_spawnattr_destroy frees them.
void child_spawn_attributes(posix_spawnattr_t* attr) {
  posix_spawnattr_init(attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : kDefaultSignals) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(attr, &defaults);
  sigset_t mask;
  sigemptyset(&mask);
  posix_spawnattr_setsigmask(attr, &mask);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
}

// argv and envp for execve, built before any fork: the child of a threaded
// program may only make async-signal-safe calls.
struct ChildArgs {
  explicit ChildArgs(const std::string& command_line) : command(command_line), environment(child_environment()) {
    argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::string command;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The pseudo-terminal a waited-for child writes to: 115 x 45 like our
// screen, the master side ours (not inherited by any child). We hold the
// slave side open as well, without making it our controlling terminal, to
// see whether the tool has taken the end of file we offer it; it is closed
// once the tool has ended, so that reading the master then ends with EIO
// once every writer has closed it.
struct ChildTerminal {
  ~ChildTerminal() {
    close_watch();
    if (master >= 0) close(master);
  }
  bool open() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0) return false;
    winsize size{};
    size.ws_row = kScreenRows;
    size.ws_col = kScreenColumns;
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, slave_path, sizeof slave_path) != 0 ||
        ioctl(master, TIOCSWINSZ, &size) != 0) {
      close(master);
      master = -1;
      return false;
    }
    // Nobody types on it: nothing is echoed, and a tool that asks its
    // terminal for input (a password prompt on /dev/tty) reads end of file,
    // as on its standard input, instead of waiting for ever.
    termios modes{};
    if (tcgetattr(master, &modes) == 0) {
      modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
      tcsetattr(master, TCSANOW, &modes);
    }
    watch = ::open(slave_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    offer_end_of_file();
    return true;
  }
  // Queues one end of file (the terminal's EOF character; a byte of it in
  // raw mode) unless the one offered before is still there to be read: a
  // tool that reads its terminal again and again gets end of file every
  // time, and nothing piles up while it does not read.
  void offer_end_of_file() {
    if (master < 0) return;
    if (watch >= 0) {
      pollfd pending{watch, POLLIN, 0};
      if (poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0) return;
    } else if (offered) {
      return;  // without the watch, one end of file as before
    }
    termios modes{};
    if (tcgetattr(master, &modes) != 0) return;
    const char end_of_file = static_cast<char>(modes.c_cc[VEOF]);
    if (::write(master, &end_of_file, 1) == 1) offered = true;
  }
  void close_watch() {
    if (watch >= 0) close(watch);
    watch = -1;
  }
  int master = -1;
  int watch = -1;  // our own descriptor of the slave side
  bool offered = false;
  char slave_path[64] = {};
};

// How often the end of file is offered again while the tool runs.
constexpr int kEndOfFileRenewMs = 100;

// A descriptor that becomes readable when the process ends; -1 where the
// kernel has none.
int open_exit_notice(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool has_exited(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT: the child stays to be reaped after it leaves the registry.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// What is kept of a child's terminal output to tell its shell's failures.
constexpr size_t kShownKept = 4096;

// Reads what is waiting on the master side, at most `reads` chunks of 4 KB,
// and shows it, keeping its first kShownKept bytes in *kept; false once no
// writer is left (or there is no terminal).
bool show_output(int master, Console& console, int reads, std::string* kept) {
  if (master < 0) return false;
  char buffer[4096];
  while (reads-- > 0) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      if (kept->size() < kShownKept) {
        kept->append(buffer, std::min(static_cast<size_t>(n), kShownKept - kept->size()));
      }
      console.print_child_output(std::string_view(buffer, static_cast<size_t>(n)));
      console.flush();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;  // EIO: every writer has closed it
  }
  return true;
}

// Shows the child's output as it comes until the child ends, offering its
// terminal's end of file again whenever it was taken. Waiting blocks in poll
// (woken every kEndOfFileRenewMs for the end of file); one that never stops
// writing never holds us. Past `deadline` the child's group is ended
// (SIGKILL) and true returned once it has ended.
bool show_until_exit(pid_t pid, ChildTerminal& terminal, Console& console,
                     std::chrono::steady_clock::time_point deadline, std::string* kept) {
  const int master = terminal.master;
  int exit_notice = open_exit_notice(pid);
  bool writers = master >= 0;
  bool timed_out = false;
  for (;;) {
    pollfd fds[2] = {{writers ? master : -1, POLLIN, 0}, {exit_notice, POLLIN, 0}};
    // Without an exit notice the end is looked for twenty times a second.
    int timeout = exit_notice >= 0 ? -1 : 50;
    if (terminal.watch >= 0) timeout = exit_notice >= 0 ? kEndOfFileRenewMs : 50;
    if (!timed_out && deadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        // Its time is up: the group is ended, and its end waited for.
        kill(-pid, SIGKILL);
        timed_out = true;
      } else if (timeout < 0 || left.count() < timeout) {
        timeout = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      }
    }
    int r = poll(fds, 2, timeout);
    if (r < 0) {
      if (errno != EINTR) break;
      // A signal, such as the window's size changing: the console sends
      // what that calls for (a repaint) now, not when the tool next prints.
      console.flush();
      continue;
    }
    if (fds[0].revents != 0) writers = show_output(master, console, 16, kept);
    if (exit_notice >= 0 ? fds[1].revents != 0 : has_exited(pid)) break;
    terminal.offer_end_of_file();
  }
  if (exit_notice >= 0) close(exit_notice);
  return timed_out;
}

// What the child's group left on its terminal, at most 128 KB (more than a
// terminal holds), once the group is gone.
void show_what_is_left(ChildTerminal& terminal, Console& console, std::string* kept) {
  terminal.close_watch();
  show_output(terminal.master, console, 32, kept);
}

// The first `limit` bytes of the answer file the tool wrote through `fd`;
// *whole when that is all of it.
std::optional<std::string> read_answer(int fd, size_t limit, bool* whole) {
  std::string bytes;
  // A page at a time: hundreds of chains read their answers at once, each on
  // a thread stack of its own, which keeps every page it ever touched.
  char buffer[4096];
  off_t offset = 0;
  *whole = false;
  for (;;) {
    size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
    ssize_t n = pread(fd, buffer, want, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) {
      *whole = true;
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
    offset += n;
    if (bytes.size() > limit) {
      bytes.resize(limit);
      break;
    }
  }
  return bytes;
}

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

namespace {

// The folder at `relative` from the folder of `binary`, resolved; "" when
// it is not a folder.
std::string folder_beside(const std::string& binary, const std::string& relative) {
  std::string folder = binary.substr(0, binary.rfind('/') + 1);
  char resolved[PATH_MAX];
  if (realpath((folder + relative).c_str(), resolved) == nullptr) return "";
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return resolved;
}

}  // namespace

std::string helper_directory_of(const std::string& binary) {
  return folder_beside(binary, VANTREL_HELPER_DIR_FROM_BIN);
}

std::string doc_directory() {
  const std::string binary = own_executable();
  if (binary.empty()) return "";
  return folder_beside(binary, VANTREL_DOC_DIR_FROM_BIN);
}

std::string helper_directory() {
  const std::string binary = own_executable();
  if (binary.empty()) return "";
  return helper_directory_of(binary);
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

Result<void> site_program_hazard(std::string_view program) {
  if (program.find('/') != std::string_view::npos) return used_file_hazard(std::string(program));
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return {};
  const char* path = std::getenv("PATH");
  std::string search = child_search_path(path != nullptr ? path : "", helper_directory(), buffer);
  std::string here = program_in_working_folder(program, search, buffer);
  if (here.empty()) return {};
  return used_file_hazard(here);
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

namespace {

// Errors that say the system is short of something a start needs for now:
// descriptors, terminals, processes or memory.
bool lacks_resources(int error) {
  return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOSPC || error == ENOMEM;
}

}  // namespace

void raise_open_files_limit(long wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t target = static_cast<rlim_t>(wanted);
  if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max) target = limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
    limit.rlim_cur = target;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

void PosixProcesses::wait_for_a_tool_to_end(int pause_ms) {
  std::unique_lock<std::mutex> lock(tools_mutex_);
  const long ended = tools_ended_;
  tool_ended_.wait_for(lock, std::chrono::milliseconds(pause_ms), [&] { return tools_ended_ != ended; });
}

bool PosixProcesses::wait_to_retry(int error, std::chrono::steady_clock::time_point give_up_at, int* pause_ms) {
  if (!lacks_resources(error) || std::chrono::steady_clock::now() >= give_up_at) return false;
  wait_for_a_tool_to_end(*pause_ms);
  *pause_ms = std::min(*pause_ms * 2, 500);
  return true;
}

void PosixProcesses::tool_ended() {
  {
    std::lock_guard<std::mutex> lock(tools_mutex_);
    ++tools_ended_;
  }
  tool_ended_.notify_all();
}

namespace {

// Messages of a shell (/bin/sh, or the shell a tool is written in) that
// could not start what it was asked to for want of processes, memory or
// descriptors: "sh: 1: Cannot fork", "fork: retry: Resource temporarily
// unavailable", "Too many open files".
constexpr const char* kShellShortMessages[] = {"Cannot fork", "fork: ", "Resource temporarily unavailable",
                                               "Cannot allocate memory", "Too many open files"};

}  // namespace

bool shell_lacked_resources(int status, std::string_view terminal_output) {
  // A tool that ended well did what it could, whatever it said.
  if (status == 0 || status == kNotStarted) return false;
  for (const char* message : kShellShortMessages) {
    if (terminal_output.find(message) != std::string_view::npos) return true;
  }
  return false;
}

PosixProcesses::Child PosixProcesses::run_child(const std::string& command_line, int output_fd, int deadline_seconds,
                                                Console& console, std::chrono::steady_clock::time_point give_up_at) {
  Child child;
  // What the step has drawn so far is seen while the tool runs (a progress
  // line before its tool's answer), whether or not the tool prints anything.
  console.flush();
  ChildArgs args(command_line);
  ChildTerminal terminal;
  // A start short of descriptors, terminals or processes waits for one of
  // our tools to give them back (or a pause, when the shortage is another
  // program's), then tries again: the radio is asked later, never dropped.
  int pause_ms = 10;
  auto wait_and_retry = [&](int error) { return wait_to_retry(error, give_up_at, &pause_ms); };
  bool has_terminal = terminal.open();
  while (!has_terminal && wait_and_retry(errno)) has_terminal = terminal.open();

  posix_spawnattr_t attr;
  // A session of its own: the child's group is ended as one, the break key
  // of our terminal never reaches it, and the terminal opened below becomes
  // its controlling terminal.
  child_spawn_attributes(&attr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Without a terminal of its own the tool still runs; what it shows is lost.
  const char* output = has_terminal ? terminal.slave_path : "/dev/null";
  // Standard error first: opening the terminal makes it the controlling
  // one; standard output is the answer file when there is one.
  posix_spawn_file_actions_addopen(&actions, 2, output, O_RDWR, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Our own descriptors (sockets, the terminal) are no business of the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

  // The ending signals wait until the group is registered, so their handler
  // finds it (in this thread; a handler running in another thread at that
  // moment leaves the child to the hang-up of its terminal).
  sigset_t block = ending_signals(), old;
  pid_t pid = 0;
  auto spawn = [&] {
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // Started and recorded as one: the orphans' sweep never takes it for
    // one of them.
    std::lock_guard<std::mutex> lock(children_start_mutex());
    int error = posix_spawn(&pid, kShell, &actions, &attr, args.argv.data(), args.envp.data());
    if (error == 0) add_own_child(pid, OwnChild::kTool);
    return error;
  };
  // A program that cannot be started is no error: the caller reads empty
  // answers.
  int error = spawn();
  while (error != 0) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!wait_and_retry(error)) break;
    error = spawn();
  }
  bool started = error == 0;
  int slot = started ? add_child_group(pid) : -1;
  if (started) pthread_sigmask(SIG_SETMASK, &old, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (!started) {
    child.start_error = error;
    return child;
  }

  const auto deadline = deadline_seconds > 0 ? std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds)
                                             : std::chrono::steady_clock::time_point::max();
  child.timed_out = show_until_exit(pid, terminal, console, deadline, &child.shown);
  // Nothing of the tool outlives it: whatever it left running in its group
  // (a background child that ignores the hang-up) ends with it. The leader
  // is not reaped yet, so the group's id cannot name a stranger.
  kill(-pid, SIGKILL);
  show_what_is_left(terminal, console, &child.shown);
  remove_child_group(slot);
  child.status = wait_for(pid);
  remove_own_child(pid);
  // What it left outside its group (a setsid, a double fork) has come to
  // us with its end, and is ended before the slot is used again.
  end_orphans();
  tool_ended();
  return child;
}

int PosixProcesses::run_and_wait(const std::string& command_line, Console& console) {
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartRetryMs);
  return run_child(command_line, -1, 0, console, give_up_at).status;
}

ToolEnd PosixProcesses::run_tool(const ToolRun& run, Console& console) {
  ToolEnd end;
  const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartRetryMs);
  int pause_ms = 10;
  auto wait_and_retry = [&](int error) { return wait_to_retry(error, give_up_at, &pause_ms); };
  // The shell starts the one command in its own place (exec): it has
  // nothing to fork, and the tool gets the very arguments the line gives.
  const std::string line = "exec " + run.command_line;
  for (;;) {
    int answer = open_answer_file(run.answer_path);
    if (answer < 0) {
      const int error = errno;
      if (wait_and_retry(error)) continue;
      end.not_asked = true;
      end.reason = "its answer file " + run.answer_path + " could not be made: " + std::strerror(error);
      return end;
    }
    Child child = run_child(line, answer, run.deadline_seconds, console, give_up_at);
    end.status = child.status;
    end.timed_out = child.timed_out;
    if (child.status == kNotStarted) {
      ::close(answer);
      end.not_asked = true;
      end.reason = std::string("its tool could not be started: ") +
                   std::strerror(child.start_error != 0 ? child.start_error : ECHILD);
      return end;
    }
    if (!child.timed_out && shell_lacked_resources(child.status, child.shown)) {
      ::close(answer);
      if (wait_and_retry(EAGAIN)) continue;
      end.not_asked = true;
      end.reason = "its tool's shell could not start it (the system is short of processes, memory or files)";
      return end;
    }
    if (!child.timed_out) end.answer = read_answer(answer, run.answer_limit, &end.whole);
    ::close(answer);
    return end;
  }
}

void PosixProcesses::launch(const std::string& command_line) {
  ChildArgs args(command_line);
  console_.flush();
  posix_spawnattr_t attr;
  child_spawn_attributes(&attr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  {
    // A child of ours (we are the subreaper of all we start): recorded as
    // detached, it is never ended, and reaped once it has ended.
    std::lock_guard<std::mutex> lock(children_start_mutex());
    pid_t pid = 0;
    if (posix_spawn(&pid, kShell, &actions, &attr, args.argv.data(), args.envp.data()) == 0 &&
        !add_own_child(pid, OwnChild::kDetached)) {
      // No record left: it stays ours to reap when the sweep finds it ended.
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  end_orphans();  // reaps the windows that have closed since
}

ToolEnd Processes::run_tool(const ToolRun& run, Console& console) {
  ToolEnd end;
  end.status = run_and_wait(run.command_line + " > " + run.answer_path, console);
  if (Result<int> fd = open_plain_file(run.answer_path, O_RDONLY, Links::kNever); fd) {
    end.answer = read_answer(*fd, run.answer_limit, &end.whole);
    ::close(*fd);
  }
  return end;
}

}  // namespace vantrel
