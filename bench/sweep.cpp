// bench_sweep: one real sweep of a simulated block of 20 answering and 234
// silent addresses, in a network namespace of its own (needs root), beside
// fping on the same block. Prints the sweep's wall time against its floor
// (254 starts 15 ms apart plus one 3000 ms time-out), whether it found the
// same hosts as `fping -a -g`, its CPU time and the peak resident memory,
// and fping's own wall time, CPU time and peak memory on the same block.
// Figures only: nothing here passes or fails on time.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "discovery/sweep.h"
#include "platform/icmp_echo.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "null_console.h"

namespace {

using namespace vantrel;

constexpr int kAnswering[] = {1, 2, 5, 17, 31, 32, 33, 64, 77, 100, 128, 129, 150, 180, 199, 201, 222, 240, 253, 254};

class NoProcesses : public Processes {
 public:
  int run_and_wait(const std::string&, Console&) override { return 0; }
  void launch(const std::string&) override {}
};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A program run to its end: what it printed, its wall time, the CPU time of
// the process and its peak memory. The peak is the program's own high-water
// mark, read while it runs: the kernel's figure for a child begins at the
// size of the process that started it.
struct Measured {
  bool ran = false;
  std::string output;
  double wall_seconds = 0;
  rusage usage{};
  long peak_kb = 0;
};

long high_water_kb(pid_t pid) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

Measured run_measured(std::vector<std::string> args) {
  Measured m;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return m;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      m.peak_kb = std::max(m.peak_kb, high_water_kb(pid));
      pollfd p{pipe_fds[0], POLLIN, 0};
      if (poll(&p, 1, 10) == 0) continue;
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      m.output.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    m.ran = wait4(pid, &status, 0, &m.usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) != 127;
  }
  m.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(pipe_fds[0]);
  return m;
}

double cpu_seconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string joined(const std::set<int>& octets) {
  std::string text;
  for (int octet : octets) text.append(text.empty() ? "" : " ").append(std::to_string(octet));
  return text;
}

}  // namespace

int main() {
  if (geteuid() != 0) {
    std::printf("bench_sweep: skipped, needs root for its network namespace\n");
    return 0;
  }
  const std::string ns = "vantrel-bench-" + std::to_string(getpid());
  const std::string in_ns = "ip -n " + ns + " ";
  bool made = run("ip netns add " + ns) && run(in_ns + "link set lo up") &&
              run(in_ns + "link add va type veth peer name vb") && run(in_ns + "link set vb arp off") &&
              run(in_ns + "link set va up") && run(in_ns + "link set vb up");
  for (int octet : kAnswering) {
    made = made && run(in_ns + "addr add 203.0.113." + std::to_string(octet) + "/24 dev vb");
  }
  int ns_fd = made ? open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) {
    std::printf("bench_sweep: skipped, cannot make or enter a network namespace\n");
    run("ip netns del " + ns + " 2>/dev/null");
    return 0;
  }
  close(ns_fd);

  char work_template[] = "/tmp/vantrel-bench-XXXXXX";
  std::string work = mkdtemp(work_template) != nullptr ? work_template : "/tmp";
  std::filesystem::create_directory(work + "/network");
  std::filesystem::current_path(work);

  NullConsole console;
  IcmpEcho echo;
  NoProcesses processes;
  RealClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};
  auto session = std::make_unique<Session>();
  session->net_prefix = "203.0.113.";

  rusage before{}, after{}, main_before{}, main_after{};
  getrusage(RUSAGE_SELF, &before);
  getrusage(RUSAGE_THREAD, &main_before);
  auto started = std::chrono::steady_clock::now();
  run_sweep(*session, platform);
  auto ended = std::chrono::steady_clock::now();
  getrusage(RUSAGE_THREAD, &main_after);
  getrusage(RUSAGE_SELF, &after);

  std::set<int> swept;
  for (int octet = 1; octet <= 254; ++octet) {
    if (session->host.host_alive[octet] == 1) swept.insert(octet);
  }
  std::set<int> pinged;
  Measured fping = run_measured({"fping", "-a", "-g", "203.0.113.0/24"});
  for (size_t at = 0; at < fping.output.size();) {
    size_t end = fping.output.find('\n', at);
    if (end == std::string::npos) end = fping.output.size();
    unsigned a, b, c, d;
    if (std::sscanf(fping.output.substr(at, end - at).c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
      pinged.insert(static_cast<int>(d));
    }
    at = end + 1;
  }
  std::set<int> planted(std::begin(kAnswering), std::end(kAnswering));

  double wall = std::chrono::duration<double>(ended - started).count();
  double floor_seconds = (254 * kSweepPaceMs + 3000) / 1000.0;
  std::printf("sweep of 203.0.113.0/24: %zu answering, %zu silent addresses (socket: %s)\n", planted.size(),
              254 - planted.size(), socket_kind_name(echo.socket_kind()));
  std::printf("  wall time      %.3f s, floor %.3f s, ratio %.4f (goal <= 1.03)\n", wall, floor_seconds,
              wall / floor_seconds);
  std::printf("  found          %zu: %s\n", swept.size(), joined(swept).c_str());
  std::printf("  fping -a -g    %zu: %s\n", pinged.size(), joined(pinged).c_str());
  std::printf("  same set       %s (goal: identical; planted set %s)\n", swept == pinged ? "yes" : "NO",
              swept == planted ? "matched" : "NOT matched");
  double cpu_ms = (cpu_seconds(after) - cpu_seconds(before)) * 1000.0;
  double main_ms = (cpu_seconds(main_after) - cpu_seconds(main_before)) * 1000.0;
  std::printf("  CPU time       %.1f ms (goal <= 150 ms): main thread %.1f ms, workers %.1f ms\n", cpu_ms, main_ms,
              cpu_ms - main_ms);
  std::printf("  peak RSS       %.1f MB (goal <= 16 MB)\n", static_cast<double>(after.ru_maxrss) / 1024.0);
  if (fping.ran) {
    std::printf("  fping -a -g    wall %.3f s, CPU %.1f ms, peak RSS %.1f MB (its defaults: 3 retries, 500 ms first time-out)\n",
                fping.wall_seconds, cpu_seconds(fping.usage) * 1000.0, static_cast<double>(fping.peak_kb) / 1024.0);
  } else {
    std::printf("  fping -a -g    not run (no fping here)\n");
  }

  std::filesystem::current_path("/");
  std::filesystem::remove_all(work);
  run("ip netns del " + ns);
  return 0;
}
