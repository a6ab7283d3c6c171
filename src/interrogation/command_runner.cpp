#include "interrogation/command_runner.h"

#include <fstream>
#include <iterator>


namespace vantrel {

std::string query_file(std::string_view address, std::string_view kind) {
  std::string path = kScratchFolder;
  path += '/';
  path += address;
  path += kind;
  path += ".txt";
  return path;
}

FieldReader run_query(Processes& processes, std::string_view address, std::string_view kind,
                      const std::string& command_line) {
  processes.run_and_wait(command_line);
  std::string path = query_file(address, kind);
  convert_line_ends(path);
  return FieldReader(path);
}

std::string with_crlf_line_ends(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  char previous = '\0';
  for (char c : bytes) {
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    previous = c;
  }
  return out;
}

void convert_line_ends(const std::string& path) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string converted = with_crlf_line_ends(bytes);
  if (converted.size() == bytes.size()) return;  // nothing to convert
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << converted;
}

void make_tmp(Files& files) { (void)files.make_folder(kScratchFolder); }

namespace {

void delete_matching(Files& files, std::string_view extension) {
  for (const DirEntry& entry : files.list_folder(kScratchFolder)) {
    if (!entry.is_plain_file || entry.hidden) continue;
    const std::string& name = entry.name;
    if (name.size() < extension.size() ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
      continue;
    }
    if (!files.remove_file(std::string(kScratchFolder) + "/" + name)) return;
  }
}

}  // namespace

void clean_tmp(Files& files) {
  delete_matching(files, ".bat");
  delete_matching(files, ".txt");
}

}  // namespace vantrel
