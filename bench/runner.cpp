// The command runner's own cost per query: run_query of a tool that does
// nothing (on a terminal of its own, read back until it ends), beside
// starting that tool directly; and what drawing a tool's messages costs.
// Prints medians; asserts nothing.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "interrogation/command_runner.h"
#include "null_console.h"
#include "platform/files/real_files.h"
#include "platform/processes/posix_processes.h"

extern char** environ;

namespace {

double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void spawn_and_wait(const char* program) {
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  if (runs < 1) runs = 1;

  std::string dir = std::filesystem::temp_directory_path().string() + "/vantrel-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
    std::perror("temporary folder");
    return 1;
  }
  vantrel::NullConsole console;
  vantrel::PosixProcesses processes(console);
  vantrel::RealFiles files;
  vantrel::make_tmp(files);

  const std::string address = "203.0.113.5";
  auto query = [&](const std::string& tool, const std::string& answer) {
    std::string line = tool + answer + " > tmp/" + address + ".temp.txt";
    return [&processes, &console, &address, line] {
      vantrel::FieldReader reader = vantrel::run_query(processes, console, address, vantrel::kIdentifyKind, line);
      (void)reader.read_field();
    };
  };

  double tool_alone = median_ms(runs, [] { spawn_and_wait("/bin/true"); });
  double builtin = median_ms(runs, query("true", ""));
  double external = median_ms(runs, query("/bin/true", ""));
  double answer = median_ms(runs, query("printf", " '1\\n\"00 0D 4B 1A 2B 3C \"\\n2\\n87\\n-61\\n-96\\n'"));
  // 4 KB of messages on the tool's terminal, drawn on the console.
  double messages = median_ms(runs, query("printf '%4096s' x >&2; true", ""));

  std::printf("runs per figure:                                %d\n", runs);
  std::printf("/bin/true started directly (the tool alone):    %.3f ms median\n", tool_alone);
  std::printf("run_query, shell builtin true (runner alone):   %.3f ms median\n", builtin);
  std::printf("run_query, /bin/true:                           %.3f ms median\n", external);
  std::printf("  runner's own cost beyond the tool:            %.3f ms (goal <= 2 ms)\n", external - tool_alone);
  std::printf("run_query, 6-line LF answer converted and read: %.3f ms median\n", answer);
  std::printf("run_query, builtin writing 4 KB to its terminal: %.3f ms median\n", messages);
  std::printf("  drawing 4 KB of a tool's messages:            %.3f ms\n", messages - builtin);

  vantrel::clean_tmp(files);
  (void)chdir("/");
  std::filesystem::remove_all(dir);
  return 0;
}
