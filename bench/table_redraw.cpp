// A full redraw of a 41-row page of the CPE table on the real terminal
// console: bytes written, write calls and CPU time, for a terminal with
// background-colour erase and one without. The console writes to a
// pseudo-terminal whose other side is drained by a thread; the figures come
// from /proc/self/io (wchar, syscw: every write of the process, whatever
// writes it) and the thread CPU clock.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock/real_clock.h"
#include "platform/files/real_files.h"
#include "platform/icmp/icmp_echo.h"
#include "platform/platform.h"
#include "platform/processes/posix_processes.h"
#include "platform/terminal/terminal_console.h"
#include "run/session.h"
#include "table/table.h"

namespace {

struct IoCounters {
  long long wchar = 0;
  long long syscw = 0;
};

IoCounters read_io() {
  IoCounters io;
  std::ifstream in("/proc/self/io");
  std::string key;
  long long value = 0;
  while (in >> key >> value) {
    if (key == "wchar:") io.wchar = value;
    if (key == "syscw:") io.syscw = value;
  }
  return io;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// 254 devices with every column filled as a Management-mode pass fills it.
void fill_fleet(vantrel::Session& s) {
  s.net_prefix = "203.0.113.";
  for (int n = 1; n <= 254; ++n) {
    auto& h = s.host;
    h[n].alive = 1;
    h[n].rtt = 0.25f + static_cast<float>(n % 17);
    h[n].snmp_ok = n % 5 != 0;
    h[n].firmware = n % 7 == 0 ? "OLDVERSION" : "1.3.2";
    h[n].build = "20211104";
    h[n].hardware = "STAR-AP5-PRO";
    char mac[32];
    std::snprintf(mac, sizeof mac, "00 0A 1B 2C %02X %02X", n, 255 - n);
    h[n].mac = mac;
    h[n].name = "cpe-north-" + std::to_string(n);
    h[n].quality = "87";
    h[n].signal = "-61";
    h[n].noise = "-95";
    h[n].db = "12";
    h[n].rx = "34";
    h[n].tx = "56";
    if (n % 3 == 0) s.cpe[n].selected = 1;
  }
}

}  // namespace

// The figures for the terminal named term: its terminfo decides how blank
// cells are written (the erase alone, one blank and REP, or every blank).
int measure(const char* term, std::FILE* out) {
  setenv("TERM", term, 1);
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 45;
  size.ws_col = 115;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }
  std::atomic<long long> drained{0};
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    char buffer[65536];
    fcntl(master, F_SETFL, O_NONBLOCK);
    while (!stop.load()) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        drained += n;
      } else {
        usleep(1000);
      }
    }
  });

  double cpu_per_redraw = 0, cpu_per_repaint = 0;
  IoCounters one{}, repaint{};
  int64_t console_writes = 0, repaint_writes = 0;
  {
    vantrel::TerminalConsole console(slave, slave, false);
    if (vantrel::Result<void> started = console.start(); !started) {
      std::fprintf(stderr, "%s\n", started.failure().sentence.c_str());
      return 1;
    }
    vantrel::IcmpEcho echo;
    vantrel::PosixProcesses processes(console);
    vantrel::RealClock clock;
    vantrel::RealFiles files;
    vantrel::Platform platform{console, console, echo, processes, clock, files};
    vantrel::Session session;
    fill_fleet(session);
    vantrel::rebuild_table(session, platform);
    vantrel::redraw_table(session, platform);
    console.flush();

    // One redraw as the driver runs it: the step, then one flush.
    std::fflush(out);
    IoCounters before = read_io();
    int64_t writes_before = console.writes();
    vantrel::redraw_table(session, platform);
    console.flush();
    IoCounters after = read_io();
    console_writes = console.writes() - writes_before;
    one.wchar = after.wchar - before.wchar;
    one.syscw = after.syscw - before.syscw;

    constexpr int kRounds = 2000;
    double start = thread_cpu_seconds();
    for (int i = 0; i < kRounds; ++i) {
      session.paging.current_page = static_cast<int16_t>(1 + i % 6);
      vantrel::redraw_table(session, platform);
      console.flush();
    }
    cpu_per_redraw = (thread_cpu_seconds() - start) / kRounds;

    // The terminal's size changed: the whole screen painted from the model.
    session.paging.current_page = 1;
    vantrel::redraw_table(session, platform);
    console.flush();
    std::fflush(out);
    before = read_io();
    writes_before = console.writes();
    console.handle_resize();
    console.flush();
    after = read_io();
    repaint_writes = console.writes() - writes_before;
    repaint.wchar = after.wchar - before.wchar;
    repaint.syscw = after.syscw - before.syscw;
    start = thread_cpu_seconds();
    for (int i = 0; i < kRounds; ++i) {
      console.handle_resize();
      console.flush();
    }
    cpu_per_repaint = (thread_cpu_seconds() - start) / kRounds;
    console.restore();
  }
  usleep(50000);
  stop = true;
  drain.join();

  close(master);
  close(slave);
  std::fprintf(out, "TERM=%s:\n", term);
  std::fprintf(out, "table redraw of a 41-row page (254 devices, page 1):\n");
  std::fprintf(out, "  bytes written:   %lld (goal <= 16384)\n", one.wchar);
  std::fprintf(out, "  write calls:     %lld (goal 1; the console counts %lld)\n", one.syscw,
               static_cast<long long>(console_writes));
  std::fprintf(out,
               "  CPU per redraw:  %.1f us (redraw_table + flush, main thread, mean of 2000 redraws of pages 1-6)\n",
               cpu_per_redraw * 1e6);
  std::fprintf(out, "repaint of that page from the screen model (a resized window):\n");
  std::fprintf(out, "  bytes written:   %lld\n", repaint.wchar);
  std::fprintf(out, "  write calls:     %lld (the console counts %lld)\n", repaint.syscw,
               static_cast<long long>(repaint_writes));
  std::fprintf(out, "  CPU per repaint: %.1f us (mean of 2000)\n", cpu_per_repaint * 1e6);
  std::fprintf(out, "  bytes read back from the pty in all: %lld\n", drained.load());
  return 0;
}

int main() {
  // xterm: erase in the current colours (bce) and REP; GNU screen's
  // default: neither, so every blank cell is written; a terminal unknown
  // here is written to as screen is.
  for (const char* term : {"xterm-256color", "screen"}) {
    if (measure(term, stdout) != 0) return 1;
  }
  return 0;
}
