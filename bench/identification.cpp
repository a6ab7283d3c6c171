// bench_identification: one full identification pass in mode 3 over the
// devices answering in the current network, with the real tools. Run it in
// a site's working directory (vantrel.ini, network/Aliens.dat, starutil),
// inside the network it is to ask (bench/identification_fleet.sh does all
// that over the simulated fleet).
//
//   bench_identification [PREFIX] [OCTET...]
//
// PREFIX defaults to "192.0.2."; the answering octets come from a real
// sweep unless they are listed. Prints the devices, the queries run, the
// pass's wall time on a monotonic clock and the time spent inside the
// processes' run_and_wait, plus a last line of key=value figures for
// scripts (with the answering octets). Figures only: nothing here passes or fails on time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "discovery/sweep.h"
#include "interrogation/identification.h"
#include "platform/icmp_echo.h"
#include "platform/posix_processes.h"
#include "platform/real_clock.h"
#include "platform/real_files.h"
#include "run/data_files.h"
#include "null_console.h"

namespace {

using namespace vantrel;
using Monotonic = std::chrono::steady_clock;

double ms_between(Monotonic::time_point start, Monotonic::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The real processes, counting the queries and the time spent waiting for
// them (the shell, the tool and the hand-over, without reading the answer).
class TimedProcesses : public Processes {
 public:
  explicit TimedProcesses(Processes& real) : real_(real) {}
  int run_and_wait(const std::string& command_line, Console& console) override {
    Monotonic::time_point start = Monotonic::now();
    int status = real_.run_and_wait(command_line, console);
    waited_ms += ms_between(start, Monotonic::now());
    ++queries;
    return status;
  }
  void launch(const std::string& command_line) override { real_.launch(command_line); }

  int queries = 0;
  double waited_ms = 0;

 private:
  Processes& real_;
};

// "12" -> 12 when it is an octet 1..254, else 0.
int octet_of(const char* text) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 254) return 0;
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  auto session = std::make_unique<Session>();  // the tables are large
  session->net_prefix = argc > 1 ? argv[1] : "192.0.2.";
  session->operating_mode = kModeExtended;

  NullConsole console;
  IcmpEcho echo;
  PosixProcesses posix(console);
  TimedProcesses processes(posix);
  RealClock clock;
  RealFiles files;
  Platform platform{console, echo, processes, clock, files};

  if (!files.folder_exists(kNetworkFolder)) {
    std::fprintf(stderr, "bench_identification: no %s folder here; run it in a site's working directory\n",
                 kNetworkFolder);
    return 1;
  }
  (void)load_settings(*session);
  load_alien_list(*session, platform);

  double sweep_ms = 0;
  if (argc > 2) {
    for (int i = 2; i < argc; ++i) {
      int n = octet_of(argv[i]);
      if (n == 0) {
        std::fprintf(stderr, "bench_identification: not an octet: %s\n", argv[i]);
        return 2;
      }
      session->host.host_alive[n] = 1;
    }
  } else {
    Monotonic::time_point start = Monotonic::now();
    (void)run_sweep(*session, platform);
    sweep_ms = ms_between(start, Monotonic::now());
  }

  int devices = 0;
  for (int n = 1; n <= 254; ++n) devices += session->host.host_alive[n] == 1 ? 1 : 0;

  Monotonic::time_point start = Monotonic::now();
  (void)run_identification(*session, platform);
  double total_ms = ms_between(start, Monotonic::now());

  const HostTable& h = session->host;
  std::printf("%-16s %-9s %-12s %-18s %s\n", "address", "firmware", "hardware", "MAC", "Q SIG NSE / dB RX TX");
  for (int n = 1; n <= 254; ++n) {
    if (h.host_alive[n] != 1) continue;
    std::string radio = h.host_info4[n] + " " + h.host_info5[n] + " " + h.host_info6[n] + " / " +
                        h.host_apinfo4[n] + " " + h.host_apinfo5[n] + " " + h.host_apinfo6[n];
    std::printf("%-16s %-9.9s %-12.12s %-18.18s %s\n", (session->net_prefix + std::to_string(n)).c_str(),
                h.host_firmware[n].c_str(), h.host_hardware[n].c_str(), h.host_mac[n].c_str(),
                radio.c_str());
  }
  std::printf("\n");
  if (argc <= 2) std::printf("sweep (not in the pass):        %10.1f ms\n", sweep_ms);
  std::printf("devices:                        %10d\n", devices);
  std::printf("queries run:                    %10d\n", processes.queries);
  std::printf("identification pass, wall time: %10.1f ms\n", total_ms);
  std::printf("  inside run_and_wait:          %10.1f ms\n", processes.waited_ms);
  std::printf("  outside it (answers, screen): %10.1f ms\n", total_ms - processes.waited_ms);
  if (processes.queries > 0) {
    std::printf("wall time per query:            %10.2f ms\n", total_ms / processes.queries);
  }
  std::string alive;
  for (int n = 1; n <= 254; ++n) {
    if (h.host_alive[n] != 1) continue;
    if (!alive.empty()) alive += ',';
    alive += std::to_string(n);
  }
  std::printf("figures: devices=%d queries=%d total_ms=%.3f wait_ms=%.3f alive=%s\n", devices, processes.queries,
              total_ms, processes.waited_ms, alive.empty() ? "-" : alive.c_str());
  return 0;
}
