// delay_link MS PROGRAM [ARGS...]: runs PROGRAM on a pseudo-terminal of its
// own and relays between it and this terminal, holding every byte MS
// milliseconds in each direction, as a slow remote session does. The window
// size is handed on (also when it changes); the exit status is PROGRAM's.
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

int g_winch_pipe[2] = {-1, -1};

extern "C" void on_winch(int) {
  int saved = errno;
  char b = 1;
  if (write(g_winch_pipe[1], &b, 1) < 0) {
  }
  errno = saved;
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Bytes on their way, each chunk with the time it may be passed on.
struct Line {
  std::deque<std::pair<long long, std::string>> chunks;
  void add(const char* data, ssize_t n, int delay_ms) {
    chunks.emplace_back(now_ms() + delay_ms, std::string(data, static_cast<size_t>(n)));
  }
  // Writes what is due to fd; the milliseconds until the next is due, or -1.
  int pass_on(int fd) {
    while (!chunks.empty() && chunks.front().first <= now_ms()) {
      const std::string& bytes = chunks.front().second;
      size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
          done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && errno == EAGAIN) {
          pollfd p{fd, POLLOUT, 0};
          poll(&p, 1, 100);
        } else {
          break;
        }
      }
      chunks.pop_front();
    }
    if (chunks.empty()) return -1;
    long long left = chunks.front().first - now_ms();
    return left < 0 ? 0 : static_cast<int>(left);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: delay_link MS PROGRAM [ARGS...]\n");
    return 2;
  }
  const int delay = std::atoi(argv[1]);
  winsize size{};
  ioctl(STDIN_FILENO, TIOCGWINSZ, &size);
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    return 1;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror("exec");
    _exit(127);
  }

  termios saved{}, raw{};
  bool tty = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  if (pipe(g_winch_pipe) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = on_winch;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, nullptr);

  Line to_program, to_terminal;
  bool program_open = true, terminal_open = true;
  char buffer[65536];
  while (program_open || !to_terminal.chunks.empty()) {
    int wait_in = to_program.pass_on(master);
    int wait_out = to_terminal.pass_on(STDOUT_FILENO);
    int timeout = wait_in < 0 ? wait_out : wait_out < 0 ? wait_in : std::min(wait_in, wait_out);
    if (!program_open && to_terminal.chunks.empty()) break;
    pollfd fds[3] = {{terminal_open ? STDIN_FILENO : -1, POLLIN, 0},
                     {program_open ? master : -1, POLLIN, 0},
                     {g_winch_pipe[0], POLLIN, 0}};
    int r = poll(fds, 3, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (fds[0].revents) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0)
        to_program.add(buffer, n, delay);
      else
        terminal_open = false;
    }
    if (fds[1].revents) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0)
        to_terminal.add(buffer, n, delay);
      else if (!(n < 0 && errno == EINTR))
        program_open = false;
    }
    if (fds[2].revents) {
      char drain[64];
      if (read(g_winch_pipe[0], drain, sizeof drain) > 0 && ioctl(STDIN_FILENO, TIOCGWINSZ, &size) == 0) {
        ioctl(master, TIOCSWINSZ, &size);
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (tty) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
