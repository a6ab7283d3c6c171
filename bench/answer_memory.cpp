// Peak resident memory of reading a 64 MB tool answer (a query answer, a
// CBQ script or the companion's result are all opened the same way), each
// case in a child process of its own so that its peak is its own. Prints
// figures; asserts nothing.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "interrogation/command_runner.h"
#include "run/field_reader.h"

namespace {

constexpr size_t kAnswerBytes = size_t{64} << 20;

void write_answer(const std::string& path, bool lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string chunk;
  if (lines) {
    // snmpwalk-like lines with LF ends, as Linux tools write them.
    while (chunk.size() < (1 << 20)) chunk += "STRING: \"000D8B1A0001\" 1 87 -61 -97\n";
  } else {
    chunk.assign(1 << 20, 'x');  // one field with no line end at all
  }
  for (size_t written = 0; written < kAnswerBytes; written += chunk.size()) out << chunk;
}

// Runs `body` in a child; its peak resident set in MB and its time in ms.
void measure(const char* what, const std::function<void()>& body) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("  %-58s peak RSS %7.1f MB  %7.1f ms\n", what, static_cast<double>(usage.ru_maxrss) / 1024.0, ms);
}

void read_fields(vantrel::FieldReader reader) {
  size_t total = 0;
  for (int i = 0; i < 8; ++i) total += reader.read_field().size();
  std::printf("%s", total == size_t(-1) ? "?" : "");
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/vantrel-bench-answer-XXXXXX";
  if (mkdtemp(dir_template) == nullptr || chdir(dir_template) != 0) return 1;
  mkdir("tmp", 0777);
  write_answer("tmp/lines.txt", true);
  write_answer("tmp/one-field.txt", false);

  std::printf("Reading a 64 MB tool answer (limit %zu KB per file, %zu KB per field):\n", vantrel::kMaxFileBytes >> 10,
              vantrel::kMaxFieldBytes >> 10);
  measure("nothing read (the process itself)", [] {});
  measure("open_tool_answer, LF lines, 8 fields", [] { read_fields(vantrel::open_tool_answer("tmp/lines.txt")); });
  measure("open_tool_answer, one 64 MB field", [] { read_fields(vantrel::open_tool_answer("tmp/one-field.txt")); });
  measure("FieldReader (settings, lists), one 64 MB field",
          [] { read_fields(vantrel::FieldReader("tmp/one-field.txt")); });
  measure("for comparison: the whole file read and converted", [] {
    std::ifstream in("tmp/lines.txt", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_fields(vantrel::FieldReader::from_bytes(vantrel::with_crlf_line_ends(bytes)));
  });

  unlink("tmp/lines.txt");
  unlink("tmp/one-field.txt");
  rmdir("tmp");
  if (chdir("/") == 0) rmdir(dir_template);
  return 0;
}
