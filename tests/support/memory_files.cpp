/*
 * Keeps a folder tree in two flat containers, a map from path to bytes and a set of folder paths,
 * both keyed by the form plain_path gives. The public methods take the one mutex, normalise the
 * path and then look it up; folder_there takes no lock itself, so its caller must hold the mutex.
 * The working folder is the empty string and counts as present without being in the set.
 */
#include "support/memory_files.h"

#include <cerrno>
#include <cstring>

namespace vantrel::testing {

namespace {

// "a/b/c" -> "a/b"; "c" -> "" (the working folder).
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "./x" and "x" are one file; "." and "" the working folder.
std::string plain_path(std::string path) {
  while (path.starts_with("./")) path.erase(0, 2);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "./logs/" comes out as "logs"; ".." and doubled slashes inside a path are left as they are.
  return path == "." ? std::string() : path;
}

Failure failure_of(int error) { return Failure{error, std::strerror(error)}; }

}  // namespace

bool MemoryFiles::folder_there(const std::string& folder) const { return folder.empty() || folders.count(folder); }

Result<FileStart> MemoryFiles::read(const std::string& path, size_t limit, Links) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(path);
  // Tested before the lookup, so that a folder gives EINVAL and not ENOENT.
  if (folders.count(at)) return Failure{EINVAL, "'" + at + "' is a folder, not a plain file"};
  auto file = files.find(at);
  if (file == files.end()) return failure_of(ENOENT);
  FileStart start;
  // A cut read is no failure: with a limit of 4, six bytes give the first four and whole = false,
  // while exactly four give whole = true.
  start.bytes = file->second.substr(0, limit);
  start.whole = file->second.size() <= limit;
  return start;
}

Result<void> MemoryFiles::replace(const std::string& path, const std::string& bytes, Links) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(path);
  if (!folder_there(parent_of(at))) return failure_of(ENOENT);
  if (folders.count(at)) return Failure{EINVAL, "'" + at + "' is a folder, not a plain file"};
  files[at] = bytes;
  return {};
}

std::vector<DirEntry> MemoryFiles::list_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(folder);
  std::vector<DirEntry> entries;
  // A missing folder gives the same empty list as an empty one.
  if (!folder_there(at)) return entries;
  // Only direct children pass: for "a", "a/b" is listed and "a/b/c" is not.
  auto add = [&](const std::string& path, bool plain) {
    if (parent_of(path) != at) return;
    DirEntry entry;
    entry.name = name_of(path);
    entry.is_plain_file = plain;
    entry.hidden = entry.name[0] == '.';
    entries.push_back(std::move(entry));
  };
  for (const auto& [path, bytes] : files) add(path, true);
  for (const std::string& path : folders) add(path, false);
  return entries;
}

bool MemoryFiles::remove_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return files.erase(plain_path(path)) == 1;
}

bool MemoryFiles::make_folder(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(path);
  // One level at a time: the parent must be there already, and a name taken by a file or a folder
  // is refused.
  if (at.empty() || folders.count(at) || files.count(at) || !folder_there(parent_of(at))) return false;
  folders.insert(at);
  return true;
}

bool MemoryFiles::folder_exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  return folder_there(plain_path(path));
}

bool MemoryFiles::exists(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(path);
  return at.empty() || files.count(at) || folders.count(at);
}

void MemoryFiles::put(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = plain_path(path);
  // For "a/b/c" this adds "a/b", then "a"; the empty parent ends the loop.
  for (std::string folder = parent_of(at); !folder.empty(); folder = parent_of(folder)) folders.insert(folder);
  files[at] = bytes;
}

std::string MemoryFiles::bytes(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A missing file and an empty one both give an empty string; exists tells them apart.
  auto file = files.find(plain_path(path));
  return file == files.end() ? std::string() : file->second;
}

}  // namespace vantrel::testing
