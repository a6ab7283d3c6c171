// bench_sweep: real sweeps of two simulated blocks, each in a network
// namespace of its own (needs root): one where every address answers and one
// of 20 answering and 234 silent addresses. On each it runs, as programs of
// their own, the sweep (this program again, with --sweep), then
// `fping -a -g -r0 -t3000` (one try and the sweep's 3 s time-out, at fping's
// own pace) and the same with -i15 (paced like the sweep), and prints for
// each its wall time, CPU time and peak resident memory (medians of three
// runs) and, when strace is there, its system calls (counted in a run of
// their own, as strace slows a program down). Also the sweep's CPU against
// fping's, its own time against its floor, and whether it found the hosts
// fping found. Then a report over 64 blocks of 198.18.0.0/18 in a namespace
// of its own (four answering addresses in each, the rest silent): its wall
// time, CPU and peak memory in all and per block, and its threads while the
// first blocks are swept. Figures only: nothing here passes or fails on time.
//   bench_sweep [VANTREL]   (the program for the report; by default the one
//                            built beside this benchmark)
#include "discovery/sweep.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/echo_probe.h"
#include "null_console.h"
#include "platform/clock/real_clock.h"
#include "platform/files/real_files.h"
#include "platform/icmp/icmp_echo.h"
#include "platform/own_process.h"

namespace {

using namespace vantrel;

// The simulated block. It lives only inside the benchmark's namespaces,
// which have no route out.
constexpr char kBlock[] = "203.0.113.";
constexpr int kFewAnswering[] = {1,   2,   5,   17,  31,  32,  33,  64,  77,  100,
                                 128, 129, 150, 180, 199, 201, 222, 240, 253, 254};

class NoProcesses : public Processes {
 public:
  int run_and_wait(const std::string&, Console&) override { return 0; }
  void launch(const std::string&) override {}
};

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// A figure in kB of /proc/PID/status, such as the peak resident memory VmHWM.
long status_kb(pid_t pid, const char* name) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  const std::string format = std::string(name) + ": %ld kB";
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, format.c_str(), &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// A plain figure of /proc/PID/status, such as Threads.
long status_value(pid_t pid, const char* name) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) return 0;
  const std::string format = std::string(name) + ": %ld";
  char line[256];
  long value = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, format.c_str(), &value) == 1) break;
  }
  std::fclose(status);
  return value;
}

// The child's side: one sweep of `prefix` on a console that drops the
// screen, in a fresh working folder; prints the octets found alive and the
// sweep's own wall time.
int sweep_child(const std::string& prefix) {
  char work_template[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(work_template) == nullptr) return 1;
  const std::string work = work_template;
  std::filesystem::create_directory(work + "/network");
  std::filesystem::current_path(work);

  NullConsole console;
  IcmpEcho echo;
  NoProcesses processes;
  RealClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};
  auto session = std::make_unique<Session>();
  session->net_prefix = prefix;
  const long before_kb = status_kb(getpid(), "VmHWM");
  auto started = std::chrono::steady_clock::now();
  run_sweep(*session, platform);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf("socket: %s\nalive:", socket_kind_name(echo.socket_kind()));
  for (int octet = 1; octet <= 254; ++octet) {
    if (session->host[octet].alive == 1) std::printf(" %s%d", prefix.c_str(), octet);
  }
  std::printf("\nsweep_seconds: %.6f\nbefore_kb: %ld\n", seconds, before_kb);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(work);
  return 0;
}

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
  long early_threads = 0;  // the most threads in its first `early_ms`
  long peak_threads = 0;
};

Measured run_measured(std::vector<std::string> args, double early_ms = 0) {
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
      m.peak_kb = std::max(m.peak_kb, status_kb(pid, "VmHWM"));
      const long threads = status_value(pid, "Threads");
      m.peak_threads = std::max(m.peak_threads, threads);
      if (std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() < early_ms) {
        m.early_threads = std::max(m.early_threads, threads);
      }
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

// The system calls of a run of `args` under `strace -f -c`, all threads
// counted; -1 when strace is missing or its summary is not understood.
long count_syscalls(const std::vector<std::string>& args, const std::string& work) {
  static const bool have_strace = run("command -v strace >/dev/null 2>&1");
  if (!have_strace) return -1;
  const std::string summary = work + "/strace.txt";
  std::vector<std::string> traced = {"strace", "-f", "-c", "-o", summary, "--"};
  traced.insert(traced.end(), args.begin(), args.end());
  if (!run_measured(traced).ran) return -1;
  std::ifstream in(summary);
  std::string line;
  long calls = -1;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() >= 5 && w.back() == "total") calls = std::atol(w[3].c_str());
  }
  return calls;
}

// The addresses of `output` lines (fping -a) or of its "alive:" line (the
// sweep), as last octets.
std::set<int> octets_of(const std::string& text, const std::string& prefix) {
  std::set<int> octets;
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    size_t digits = at + prefix.size();
    size_t end = text.find_first_not_of("0123456789", digits);
    if (end == digits) continue;
    octets.insert(std::atoi(text.substr(digits, end - digits).c_str()));
  }
  return octets;
}

std::string field(const std::string& text, const std::string& name) {
  size_t at = text.find(name + ": ");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  return text.substr(at, text.find('\n', at) - at);
}

constexpr int kRuns = 3;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Block {
  const char* name;
  std::set<int> answering;
};

void bench_block(const Block& block, const std::string& self, const std::string& work) {
  const std::string ns = "vantrel-bench-" + std::to_string(getpid());
  const std::string in_ns = "ip -n " + ns + " ";
  bool made = run("ip netns add " + ns) && run(in_ns + "link set lo up") &&
              run(in_ns + "link add va type veth peer name vb") && run(in_ns + "link set vb arp off") &&
              run(in_ns + "link set va up") && run(in_ns + "link set vb up");
  std::string addresses;
  for (int octet : block.answering)
    addresses += "addr add " + std::string(kBlock) + std::to_string(octet) + "/24 dev vb\n";
  const std::string batch = work + "/addresses";
  std::ofstream(batch) << addresses;
  made = made && run(in_ns + "-batch " + batch);
  // The namespace has no route out: only the block on vb and loopback.
  int ns_fd = made ? open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) {
    std::printf("bench_sweep: %s skipped, cannot make or enter a network namespace\n", block.name);
    if (ns_fd >= 0) close(ns_fd);
    run("ip netns del " + ns + " 2>/dev/null");
    return;
  }
  close(ns_fd);

  const std::string range = std::string(kBlock) + "0/24";
  struct Program {
    const char* label;
    std::vector<std::string> args;
  } programs[] = {
      {"vantrel sweep", {self, "--sweep", kBlock}},
      {"fping -a -g -r0 -t3000", {"fping", "-a", "-g", "-r0", "-t3000", range}},
      {"fping -a -g -r0 -t3000 -i15", {"fping", "-a", "-g", "-r0", "-t3000", "-i15", range}},
  };

  // The floor: one pace after the last request, 253 x 15 ms after the
  // first, or the slowest outcome of a request: a reply (here in
  // microseconds) or the 3000 ms time-out.
  double floor_ms = 254.0 * kSweepPaceMs;
  for (int octet = 1; octet <= 254; ++octet) {
    double end = (octet - 1) * kSweepPaceMs + (block.answering.count(octet) ? 0.1 : kEchoTimeoutMs);
    floor_ms = std::max(floor_ms, end);
  }

  std::printf("%s: %zu answering, %zu silent addresses of %s\n", block.name, block.answering.size(),
              254 - block.answering.size(), range.c_str());
  std::printf("  %-28s %9s %9s %9s %9s  %s   (medians of %d runs; system calls counted in one more)\n", "", "wall s",
              "CPU ms", "RSS MB", "syscalls", "found", kRuns);
  std::set<int> sweep_found, fping_found;
  double sweep_cpu = -1, fping_cpu = -1;
  long sweep_calls = -1, fping_calls = -1;
  for (Program& program : programs) {
    // Figures of kRuns runs, each taken as the median: the machine's other
    // work moves single runs by a third.
    std::vector<double> wall, cpu, peak, sweep_seconds, before;
    std::string output;
    for (int r = 0; r < kRuns; ++r) {
      Measured m = run_measured(program.args);
      if (!m.ran) break;
      output = m.output;
      wall.push_back(m.wall_seconds);
      cpu.push_back(cpu_seconds(m.usage) * 1000.0);
      peak.push_back(static_cast<double>(m.peak_kb) / 1024.0);
      sweep_seconds.push_back(std::atof(field(m.output, "sweep_seconds").c_str()));
      before.push_back(std::atof(field(m.output, "before_kb").c_str()) / 1024.0);
    }
    if (wall.empty()) {
      std::printf("  %-28s not run (missing here)\n", program.label);
      continue;
    }
    long calls = count_syscalls(program.args, work);
    const bool sweep = program.args[0] == self;
    std::set<int> found = octets_of(sweep ? field(output, "alive") : output, kBlock);
    if (sweep) {
      sweep_found = found;
      sweep_cpu = median(cpu);
      sweep_calls = calls;
    } else if (fping_cpu < 0) {
      fping_found = found;
      fping_cpu = median(cpu);
      fping_calls = calls;
    }
    std::printf("  %-28s %9.3f %9.1f %9.1f %9s  %zu%s\n", program.label, median(wall), median(cpu), median(peak),
                calls < 0 ? "-" : std::to_string(calls).c_str(), found.size(),
                found == block.answering ? "" : " (NOT the planted set)");
    if (sweep) {
      std::printf("    CPU of the %d runs:", kRuns);
      for (double ms : cpu) std::printf(" %.1f", ms);
      std::printf(" ms; peak RSS before the sweep began %.1f MB\n", median(before));
      std::printf(
          "    the sweep itself: %.3f s against its floor of %.3f s (%s), ratio %.4f (goal <= 1.03); "
          "socket %s\n",
          median(sweep_seconds), floor_ms / 1000.0,
          block.answering.count(254) && block.answering.size() == 254
              ? "254 x 15 ms"
              : "the last silent address's start + its 3000 ms time-out",
          median(sweep_seconds) * 1000.0 / floor_ms, field(output, "socket").c_str());
      std::printf("    goal for the whole program: peak RSS <= 4 MB\n");
    }
  }
  if (sweep_cpu >= 0 && fping_cpu > 0) {
    std::printf("  the sweep's CPU against fping -a -g's: %.1f / %.1f ms = %.2fx (goal <= 0.8x)\n", sweep_cpu,
                fping_cpu, sweep_cpu / fping_cpu);
  }
  if (sweep_calls >= 0 && fping_calls > 0) {
    std::printf("  system calls: the sweep %ld, fping -a -g %ld (%.2fx)\n", sweep_calls, fping_calls,
                static_cast<double>(sweep_calls) / static_cast<double>(fping_calls));
  }
  std::printf("  the sweep found the same hosts as fping: %s\n", sweep_found == fping_found ? "yes" : "NO");
  run("ip netns del " + ns);
}

// A report over 64 blocks of 198.18.0.0/18, in a namespace of its own: .1
// to .4 of each block are addresses of the namespace (on lo), the rest go
// towards a neighbour that never answers, so each block has 4 radios and
// 250 silent addresses. The tools are stand-ins that answer nothing.
void bench_many_blocks(const std::string& vantrel, const std::string& work) {
  constexpr int kBlocks = 64;
  const std::string ns = "vantrel-bench64-" + std::to_string(getpid());
  const std::string in_ns = "ip -n " + ns + " ";
  std::string setup =
      "link set lo up\nlink add va type veth peer name vb\nlink set vb arp off\nlink set va up\nlink set vb up\n"
      "addr add 10.9.0.1/24 dev va\nneigh add 10.9.0.2 lladdr 02:00:00:00:00:02 dev va nud permanent\n"
      "route add 198.18.0.0/18 via 10.9.0.2 dev va\n";
  for (int b = 0; b < kBlocks; ++b) {
    for (int octet = 1; octet <= 4; ++octet) {
      setup += "addr add 198.18." + std::to_string(b) + "." + std::to_string(octet) + "/32 dev lo\n";
    }
  }
  const std::string batch = work + "/many";
  std::ofstream(batch) << setup;
  bool made = run("ip netns add " + ns) && run(in_ns + "-batch " + batch);
  int ns_fd = made ? open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (ns_fd < 0 || setns(ns_fd, CLONE_NEWNET) != 0) {
    std::printf("bench_sweep: 64 blocks skipped, cannot make or enter a network namespace\n");
    if (ns_fd >= 0) close(ns_fd);
    run("ip netns del " + ns + " 2>/dev/null");
    return;
  }
  close(ns_fd);

  const std::string site = work + "/site64";
  std::filesystem::create_directories(site + "/network");
  std::filesystem::create_directories(work + "/bin");
  for (const char* tool : {"snmpwalk", "starutil"}) {
    const std::string path = work + "/bin/" + tool;
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                           std::filesystem::perms::others_exec);
  }
  const char* old_path = std::getenv("PATH");
  const std::string saved_path = old_path != nullptr ? old_path : "/usr/bin:/bin";
  setenv("PATH", (work + "/bin:" + saved_path).c_str(), 1);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(site);

  std::vector<std::string> args = {vantrel, "--report"};
  for (int b = 0; b < kBlocks; ++b) args.push_back("198.18." + std::to_string(b) + ".1");
  for (const char* option : {"--mode", "1", "--format", "csv", "--blocks", "16"}) args.push_back(option);
  std::printf(
      "64 blocks of 198.18.0.0/18, 4 radios and 250 silent addresses each: %s --report (64 addresses) "
      "--mode 1 --blocks 16 (its most)\n",
      vantrel.c_str());
  // The first blocks' sweep: their requests go out for 3.8 s.
  Measured m = run_measured(args, 3500);
  if (!m.ran) {
    std::printf("  not run\n");
  } else {
    size_t rows = 0;
    for (char c : m.output) rows += c == '\n' ? 1 : 0;
    const double cpu_ms = cpu_seconds(m.usage) * 1000.0;
    const double peak_mb = static_cast<double>(m.peak_kb) / 1024.0;
    std::printf("  wall %.3f s, CPU %.1f ms (%.2f ms per block), peak RSS %.1f MB (%.3f MB per block)\n",
                m.wall_seconds, cpu_ms, cpu_ms / kBlocks, peak_mb, peak_mb / kBlocks);
    std::printf("  threads: %ld at most while the first 16 blocks were swept, %ld at most in all; %zu report lines\n",
                m.early_threads, m.peak_threads, rows);
  }
  std::filesystem::current_path(here);
  setenv("PATH", saved_path.c_str(), 1);
  run("ip netns del " + ns);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--sweep") return sweep_child(argv[2]);
  if (geteuid() != 0) {
    std::printf("bench_sweep: skipped, needs root for its network namespaces\n");
    return 0;
  }
  const std::string self = vantrel::own_executable();
  if (self.empty()) return 1;
  char work_template[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(work_template) == nullptr) return 1;
  const std::string work = work_template;

  Block all{"all alive", {}};
  for (int octet = 1; octet <= 254; ++octet) all.answering.insert(octet);
  Block few{"20 alive", std::set<int>(std::begin(kFewAnswering), std::end(kFewAnswering))};
  bench_block(all, self, work);
  bench_block(few, self, work);
  std::string vantrel = argc == 2 ? argv[1] : (std::filesystem::path(self).parent_path() / "../src/vantrel").string();
  bench_many_blocks(vantrel, work);
  std::filesystem::remove_all(work);
  return 0;
}
