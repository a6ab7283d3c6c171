// bench_identification: one full identification pass in mode 3 over the
// devices answering in the current network, with the real tools. Run it in
// a site's working directory (vantrel.ini, network/Aliens.dat, starutil),
// inside the network it is to ask (bench/identification_fleet.sh and
// bench/identification_jobs.sh do all that over simulated networks).
//
//   bench_identification [--jobs N] [--record FILE] [PREFIX] [OCTET...]
//
// --jobs N asks up to N devices at once (default 1). PREFIX defaults to
// "203.0.113."; the answering octets come from a real sweep unless they are
// listed. Prints the devices, the queries run, the pass's wall time on a
// monotonic clock, the time spent inside the processes' run_and_wait (summed
// over all devices), the slowest device's own queries, CPU and peak memory,
// plus a last line of key=value figures for scripts (with the answering
// octets). --record FILE writes what must not depend on N: every call drawn
// on the console, the host table, and each command line with the answer its
// tool wrote, sorted. Figures only: nothing here passes or fails on time.
#include "interrogation/identification.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/sweep.h"
#include "interrogation/command_runner.h"
#include "null_console.h"
#include "platform/clock/real_clock.h"
#include "platform/files/real_files.h"
#include "platform/icmp/icmp_echo.h"
#include "platform/processes/posix_processes.h"
#include "run/data_files.h"

namespace {

using namespace vantrel;
using Monotonic = std::chrono::steady_clock;

double ms_between(Monotonic::time_point start, Monotonic::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The real processes, counting the queries and the time spent waiting for
// them (the shell, the tool and its terminal, without reading the answer),
// per device too; with `record` each command line and the answer file its
// tool wrote. Calls come from several threads at once.
// "tmp/A.kind.txt": the device is A.
std::string device_of(const std::string& answer_file) {
  std::string device = answer_file.substr(answer_file.find('/') + 1);
  for (const char* kind : {kIdentifyKind, kManagementKind, kExtendedKind}) {
    std::string suffix = std::string(kind) + ".txt";
    if (device.size() > suffix.size() && device.ends_with(suffix)) device.resize(device.size() - suffix.size());
  }
  return device;
}

class TimedProcesses : public Processes {
 public:
  explicit TimedProcesses(Processes& real) : real_(real) {}
  int run_and_wait(const std::string& command_line, Console& console) override {
    Monotonic::time_point start = Monotonic::now();
    int status = real_.run_and_wait(command_line, console);
    double ms = ms_between(start, Monotonic::now());
    std::string answer_file = command_line.substr(command_line.rfind(" > ") + 3);
    std::string answer;
    if (record) {
      std::ifstream in(answer_file, std::ios::binary);
      answer.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string device = device_of(answer_file);
    std::lock_guard<std::mutex> lock(mutex_);
    waited_ms += ms;
    ++queries;
    device_ms[device] += ms;
    if (record) runs.push_back(command_line + "\n" + answer);
    return status;
  }
  void launch(const std::string& command_line) override { real_.launch(command_line); }
  // A query as the real processes run it (the answer file theirs), timed
  // and recorded as run_and_wait is.
  ToolEnd run_tool(const ToolRun& run, Console& console) override {
    Monotonic::time_point start = Monotonic::now();
    ToolEnd end = real_.run_tool(run, console);
    double ms = ms_between(start, Monotonic::now());
    std::string device = device_of(run.answer_path);
    std::lock_guard<std::mutex> lock(mutex_);
    waited_ms += ms;
    ++queries;
    device_ms[device] += ms;
    if (record) runs.push_back(run.command_line + " > " + run.answer_path + "\n" + end.answer.value_or(""));
    return end;
  }

  bool record = false;
  int queries = 0;
  double waited_ms = 0;
  std::map<std::string, double> device_ms;
  std::vector<std::string> runs;

 private:
  Processes& real_;
  std::mutex mutex_;
};

// The null console, keeping every call drawn on it as a line of text.
class RecordedNullConsole : public NullConsole {
 public:
  void clear_screen() override {
    log("clear");
    NullConsole::clear_screen();
  }
  void move_cursor(int row, int column) override {
    log("move " + std::to_string(row) + "," + std::to_string(column));
    NullConsole::move_cursor(row, column);
  }
  void set_color(int foreground, int background = kKeep) override {
    log("color " + std::to_string(foreground) + "," + std::to_string(background));
    NullConsole::set_color(foreground, background);
  }
  void print_text(std::string_view text) override {
    log("text " + std::string(text));
    NullConsole::print_text(text);
  }
  void new_line() override {
    log("new_line");
    NullConsole::new_line();
  }
  void print_child_output(std::string_view output) override {
    log("child " + std::string(output));
    NullConsole::print_child_output(output);
  }

  std::string calls;

 private:
  void log(const std::string& line) {
    calls += line;
    calls += '\n';
  }
};

double cpu_ms(const rusage& usage) {
  return (static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec)) * 1000.0 +
         (static_cast<double>(usage.ru_utime.tv_usec) + static_cast<double>(usage.ru_stime.tv_usec)) / 1000.0;
}

// "12" -> 12 when it is an octet 1..254, else 0.
int octet_of(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 254) return 0;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  int jobs = 1;
  const char* record_path = nullptr;
  int first = 1;
  while (first + 1 < argc &&
         (std::string_view(argv[first]) == "--jobs" || std::string_view(argv[first]) == "--record")) {
    if (std::string_view(argv[first]) == "--jobs") {
      jobs = std::atoi(argv[first + 1]);
      if (jobs < 1 || jobs > 64) {
        std::fprintf(stderr, "bench_identification: --jobs takes 1 to 64\n");
        return 2;
      }
    } else {
      record_path = argv[first + 1];
    }
    first += 2;
  }

  auto session = std::make_unique<Session>();  // the tables are large
  session->net_prefix = argc > first ? argv[first] : "203.0.113.";
  session->operating_mode = kModeExtended;
  session->jobs = jobs;

  RecordedNullConsole console;
  IcmpEcho echo;
  PosixProcesses posix(console);
  TimedProcesses processes(posix);
  processes.record = record_path != nullptr;
  RealClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};

  if (!files.folder_exists(kNetworkFolder)) {
    std::fprintf(stderr, "bench_identification: no %s folder here; run it in a site's working directory\n",
                 kNetworkFolder);
    return 1;
  }
  (void)load_settings(*session, files);
  load_alien_list(*session, platform);

  double sweep_ms = 0;
  if (argc > first + 1) {
    for (int i = first + 1; i < argc; ++i) {
      int n = octet_of(argv[i]);
      if (n == 0) {
        std::fprintf(stderr, "bench_identification: not an octet: %s\n", argv[i]);
        return 2;
      }
      session->host[n].alive = 1;
    }
  } else {
    Monotonic::time_point start = Monotonic::now();
    (void)run_sweep(*session, platform);
    sweep_ms = ms_between(start, Monotonic::now());
  }

  int devices = 0;
  for (int n = 1; n <= 254; ++n) devices += session->host[n].alive == 1 ? 1 : 0;

  console.calls.clear();  // the sweep's screen is not the pass's
  rusage self_before{}, children_before{};
  getrusage(RUSAGE_SELF, &self_before);
  getrusage(RUSAGE_CHILDREN, &children_before);
  Monotonic::time_point start = Monotonic::now();
  (void)run_identification(*session, platform);
  double total_ms = ms_between(start, Monotonic::now());
  rusage self_after{}, children_after{};
  getrusage(RUSAGE_SELF, &self_after);
  getrusage(RUSAGE_CHILDREN, &children_after);
  double self_cpu_ms = cpu_ms(self_after) - cpu_ms(self_before);
  double children_cpu_ms = cpu_ms(children_after) - cpu_ms(children_before);
  double slowest_ms = 0;
  std::string slowest = "-";
  for (const auto& [device, ms] : processes.device_ms) {
    if (ms > slowest_ms) {
      slowest_ms = ms;
      slowest = device;
    }
  }

  const HostTable& h = session->host;
  std::printf("%-16s %-9s %-12s %-18s %s\n", "address", "firmware", "hardware", "MAC", "Q SIG NSE / dB RX TX");
  for (int n = 1; n <= 254; ++n) {
    if (h[n].alive != 1) continue;
    std::string radio =
        h[n].quality + " " + h[n].signal + " " + h[n].noise + " / " + h[n].db + " " + h[n].rx + " " + h[n].tx;
    std::printf("%-16s %-9.9s %-12.12s %-18.18s %s\n", (session->net_prefix + std::to_string(n)).c_str(),
                h[n].firmware.c_str(), h[n].hardware.c_str(), h[n].mac.c_str(), radio.c_str());
  }
  std::printf("\n");
  if (argc <= first + 1) std::printf("sweep (not in the pass):        %10.1f ms\n", sweep_ms);
  std::printf("devices asked at once (--jobs): %10d\n", jobs);
  std::printf("devices:                        %10d\n", devices);
  std::printf("queries run:                    %10d\n", processes.queries);
  std::printf("identification pass, wall time: %10.1f ms\n", total_ms);
  std::printf("  inside run_and_wait:          %10.1f ms\n", processes.waited_ms);
  std::printf("  outside it (answers, screen): %10.1f ms\n", total_ms - processes.waited_ms);
  std::printf("slowest device's own queries:   %10.1f ms (%s)\n", slowest_ms, slowest.c_str());
  std::printf("CPU, vantrel / its tools:       %10.1f / %.1f ms\n", self_cpu_ms, children_cpu_ms);
  std::printf("peak memory, vantrel / a tool:  %10ld / %ld KiB\n", self_after.ru_maxrss, children_after.ru_maxrss);
  if (processes.queries > 0) {
    std::printf("wall time per query:            %10.2f ms\n", total_ms / processes.queries);
  }
  std::string alive;
  for (int n = 1; n <= 254; ++n) {
    if (h[n].alive != 1) continue;
    if (!alive.empty()) alive += ',';
    alive += std::to_string(n);
  }
  std::printf(
      "figures: devices=%d queries=%d total_ms=%.3f wait_ms=%.3f slowest_ms=%.3f cpu_ms=%.3f "
      "tools_cpu_ms=%.3f rss_kib=%ld tool_rss_kib=%ld jobs=%d alive=%s\n",
      devices, processes.queries, total_ms, processes.waited_ms, slowest_ms, self_cpu_ms, children_cpu_ms,
      self_after.ru_maxrss, children_after.ru_maxrss, jobs, alive.empty() ? "-" : alive.c_str());

  if (record_path != nullptr) {
    std::ofstream out(record_path, std::ios::binary | std::ios::trunc);
    out << "== screen\n" << console.calls << "== host table\n";
    for (int n = 0; n < kHostSlots; ++n) {
      out << n << '|' << h[n].alive << '|' << h[n].snmp_ok << '|' << h[n].description << '|' << h[n].firmware << '|'
          << h[n].build << '|' << h[n].hardware << '|' << h[n].mac << '|' << h[n].card_count << '|' << h[n].quality
          << '|' << h[n].signal << '|' << h[n].noise << '|' << h[n].db << '|' << h[n].rx << '|' << h[n].tx << '\n';
    }
    out << "== target address\n" << session->target_address << "\n== command lines and answers\n";
    std::sort(processes.runs.begin(), processes.runs.end());
    for (const std::string& run : processes.runs) out << run << "\n--\n";
  }
  return 0;
}
