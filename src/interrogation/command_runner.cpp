#include "interrogation/command_runner.h"

#include <optional>

#include "interrogation/command_line.h"

namespace vantrel {

std::string query_file(std::string_view address, std::string_view kind) {
  std::string path = kScratchFolder;
  path += '/';
  path += address;
  path += kind;
  path += ".txt";
  return path;
}

namespace {

// The answer as the field reader takes it, CR LF line ends given to the file
// itself too (when it was read whole); never through a link.
FieldReader answer_reader(const std::string& path, std::optional<std::string> bytes, bool whole) {
  if (!bytes) return FieldReader();
  std::string converted = with_crlf_line_ends(*bytes);
  if (whole && converted.size() != bytes->size()) {
    overwrite_plain_file(path, converted, Links::kNever);
  }
  bytes.reset();
  return FieldReader::from_bytes(std::move(converted));
}

}  // namespace

FieldReader run_query(Processes& processes, Console& console, std::string_view address, std::string_view kind,
                      const std::string& command_line, int deadline_seconds, QueryOutcome* outcome) {
  const std::string answer = query_file(address, kind);
  // The line ends with its redirection into the answer file: the file is
  // ours to make, and the tool gets it as its standard output, with the
  // arguments the line gives it.
  const std::string redirection = " > " + shell_value(answer);
  ToolRun run;
  if (command_line.size() > redirection.size() && command_line.ends_with(redirection)) {
    run.command_line = command_line.substr(0, command_line.size() - redirection.size());
  } else {
    run.command_line = command_line;
  }
  run.answer_path = answer;
  run.deadline_seconds = deadline_seconds;
  run.answer_limit = kMaxFileBytes;
  ToolEnd end = processes.run_tool(run, console);
  if (outcome != nullptr) {
    outcome->timed_out = end.timed_out;
    outcome->not_asked = end.not_asked;
    outcome->reason = end.reason;
  }
  // A tool ended at its deadline answered nothing to go by.
  if (end.timed_out || end.not_asked) return FieldReader();
  return answer_reader(answer, std::move(end.answer), end.whole);
}

FieldReader open_tool_answer(const std::string& path) {
  bool whole = false;
  // An answer is never reached through a link: whoever planted one would
  // have the rewrite below land in the file it points to.
  std::optional<std::string> bytes = read_file_start(path, kMaxFileBytes, &whole, Links::kNever);
  return answer_reader(path, std::move(bytes), whole);
}

void make_tmp(Files& files) { (void)files.make_folder(kScratchFolder); }

void remove_tmp_files(Files& files, std::string_view extension) { remove_tmp_files(files, extension, ""); }

void remove_tmp_files(Files& files, std::string_view extension, std::string_view name_start) {
  for (const DirEntry& entry : files.list_folder(kScratchFolder)) {
    if (!entry.is_plain_file || entry.hidden) continue;
    const std::string& name = entry.name;
    if (name.compare(0, name_start.size(), name_start) != 0) continue;
    if (name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    if (!files.remove_file(std::string(kScratchFolder) + "/" + name)) return;
  }
}

void clean_tmp(Files& files, std::string_view name_start) {
  remove_tmp_files(files, ".bat", name_start);
  remove_tmp_files(files, ".txt", name_start);
}

}  // namespace vantrel
