// Walks of one subtree through Net-SNMP's library, many in flight, against
// an agent the caller names (a local snmpd: 127.0.0.1:PORT), and the same
// number of snmpwalk runs, a few at a time: wall time and CPU time of each.
//
//   bench_snmp_walks ADDRESS[:PORT] [COMMUNITY [OID [WALKS [IN_FLIGHT]]]]
//
// The snmpwalk side runs with the same environment (SNMPCONFPATH...). Only
// figures: nothing here asserts on time.
#include "platform/snmp/snmp_walks.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// snmpwalk runs, `together` at a time, output to /dev/null.
void tool_walks(const std::string& address, const std::string& community, const std::string& oid, int walks,
                int together) {
  std::fflush(stdout);  // the children's copy of the buffer is not printed twice
  double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  auto start = std::chrono::steady_clock::now();
  int running = 0, started = 0, failed = 0;
  while (started < walks || running > 0) {
    while (running < together && started < walks) {
      pid_t pid = fork();
      if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execlp("snmpwalk", "snmpwalk", "-v", "2c", "-Ov", "-Oq", "-c", community.c_str(), address.c_str(), oid.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
      }
      if (pid < 0) {
        ++failed;
        break;
      }
      ++running;
      ++started;
    }
    int status = 0;
    if (wait(&status) > 0) {
      --running;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    } else {
      break;
    }
  }
  std::printf("snmpwalk  %5d walks, %3d at a time: wall %7.3f s  CPU %7.3f s (%.2f ms a walk)%s\n", walks, together,
              since(start), cpu_seconds(RUSAGE_CHILDREN) - cpu_before,
              1000.0 * (cpu_seconds(RUSAGE_CHILDREN) - cpu_before) / walks, failed > 0 ? "  (some failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ADDRESS[:PORT] [COMMUNITY [OID [WALKS [IN_FLIGHT]]]]\n", argv[0]);
    return 2;
  }
  std::string address = argv[1];
  std::string community = argc > 2 ? argv[2] : "public";
  std::string oid = argc > 3 ? argv[3] : "1.3.6.1.2.1.1";
  int walks = argc > 4 ? std::atoi(argv[4]) : 1000;
  int in_flight = argc > 5 ? std::atoi(argv[5]) : 64;
  if (walks <= 0 || in_flight <= 0) return 2;

  std::string error;
  double cpu_before = cpu_seconds(RUSAGE_SELF);
  auto start = std::chrono::steady_clock::now();
  auto library = vantrel::make_library_walks(static_cast<size_t>(in_flight), &error);
  if (!library) {
    std::fprintf(stderr, "no library walks: %s\n", error.c_str());
    return 1;
  }
  double start_up = since(start);
  vantrel::SnmpWalkRequest request;
  request.address = address;
  request.community = community;
  request.oid = oid;
  request.deadline_seconds = 60;
  for (int i = 0; i < walks; ++i) library->start(request, {});
  size_t bytes = 0;
  int empty = 0;
  for (int i = 0; i < walks; ++i) {
    vantrel::SnmpWalkAnswer answer = library->walk(request);
    bytes += answer.text.size();
    if (answer.text.empty()) ++empty;
  }
  double wall = since(start);
  library.reset();
  double cpu = cpu_seconds(RUSAGE_SELF) - cpu_before;
  std::printf("library   %5d walks, %3d in flight: wall %7.3f s  CPU %7.3f s (%.2f ms a walk; start-up %.3f s)%s\n",
              walks, in_flight, wall, cpu, 1000.0 * cpu / walks, start_up, empty > 0 ? "  (some empty)" : "");
  std::printf("          %zu bytes of answers\n", bytes);
  tool_walks(address, community, oid, walks, 8);
  return 0;
}
