// What the report mode and the operations log add beyond the pass itself:
// writing a full block (254 rows) in each format, and appending one
// operations.log line (one write and fdatasync each), with the CPU time and
// wall time each takes. Prints figures; asserts nothing.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/report_format.h"
#include "batch/operations_log.h"
#include "null_console.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<vantrel::ReportRow> full_block() {
  std::vector<vantrel::ReportRow> rows;
  for (int octet = 1; octet <= 254; ++octet) {
    vantrel::ReportRow r;
    r.prefix = "10.42.23.0/24";
    r.row = octet;
    r.radio.address = "10.42.23." + std::to_string(octet);
    r.radio.rtt = 1.5f + static_cast<float>(octet % 7);
    r.radio.mac = "000D8B1A00" + std::to_string(10 + octet % 90);
    r.radio.name = "cpe-" + std::to_string(octet);
    r.radio.quality = "87";
    r.radio.signal = "-61";
    r.radio.noise = "-97";
    r.radio.db = "24";
    r.radio.rx = "54";
    r.radio.tx = "48";
    // One device in ten with a text that needs quoting and escaping.
    r.radio.firmware = octet % 10 == 0 ? "3.6\"2,\x1b[31m\xff" : "3.6.2";
    r.radio.build = "4410";
    r.radio.hardware = "XSCALE-AP";
    r.radio.snmp_ok = 1;
    r.is_new = octet % 50 == 0;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

int main() {
  std::vector<vantrel::ReportRow> rows = full_block();
  const int kRounds = 200;
  struct Format {
    const char* name;
    vantrel::ReportFormat format;
  } formats[] = {{"text", vantrel::ReportFormat::kText},
                 {"csv", vantrel::ReportFormat::kCsv},
                 {"json", vantrel::ReportFormat::kJson}};
  std::printf("report of 254 rows (one in ten with quotes, a comma, ESC and a byte that is not UTF-8):\n");
  for (const Format& f : formats) {
    size_t bytes = 0;
    double start = cpu_ms();
    for (int i = 0; i < kRounds; ++i) bytes = vantrel::format_report(rows, f.format, false).size();
    double per = (cpu_ms() - start) / kRounds;
    std::printf("  %-5s %7zu bytes  %7.3f ms CPU\n", f.name, bytes, per);
  }

  char dir_template[] = "/tmp/vantrel-bench-log.XXXXXX";
  char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 1;
  std::string path = std::string(dir) + "/operations.log";
  vantrel::NullConsole console;
  vantrel::OperationsLog log(console, "reboot", path);
  const int kLines = 500;
  double cpu = cpu_ms(), wall = wall_ms();
  for (int i = 0; i < kLines; ++i)
    log.record("10.42.23." + std::to_string(i % 254 + 1), "starutil.exe 10.42.23.1 *** -reboot", "0");
  double cpu_per = (cpu_ms() - cpu) / kLines, wall_per = (wall_ms() - wall) / kLines;
  struct stat st {};
  stat(path.c_str(), &st);
  std::printf("operations.log in %s: %d lines, %lld bytes, per line %.3f ms wall, %.3f ms CPU\n", dir, kLines,
              static_cast<long long>(st.st_size), wall_per, cpu_per);
  unlink(path.c_str());
  rmdir(dir);
  return 0;
}
