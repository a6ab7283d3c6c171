/*
 * Hands reads and saves to read_start and replace_plain_file, and does the other work on a
 * folder's handle. locate_file turns a path into that handle and a name, and the calls ending in
 * "at" act on the pair, so the folder is not looked up again by its path. The two free functions
 * at the end use plain paths without the folder checks.
 */
#include "platform/files/real_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_saves.h"
#include "platform/files/folder_handle.h"

namespace vantrel {

Result<FileStart> RealFiles::read(const std::string& path, size_t limit, Links links) {
  return read_start(path, limit, links);
}

Result<void> RealFiles::replace(const std::string& path, const std::string& bytes, Links links) {
  std::string error;
  if (replace_plain_file(path, bytes, &error, links, SaveRules{})) return {};
  // The code is 0, so only the sentence tells the caller what went wrong.
  return Failure{0, error};
}

// Each works under the handle of the folder: a site folder's, held for the
// run, or one opened with the folder checks for this call.
std::vector<DirEntry> RealFiles::list_folder(const std::string& folder) {
  std::vector<DirEntry> entries;
  // Keeps a folder opened for this call open until the listing is done; a site folder's descriptor
  // is not put here, since it must outlive the call.
  FolderHandle own;
  int dir = -1;
  const std::string name = folder.empty() ? "." : folder;
  if (is_site_folder(name)) {
    dir = site_folder_fd(name, nullptr);
  } else {
    own = open_folder_checked(name, FolderUse::kPassage, nullptr);
    dir = own.fd();
  }
  for (FolderEntry& e : list_folder_at(dir)) {
    DirEntry entry;
    entry.hidden = e.name[0] == '.';
    entry.is_plain_file = e.plain_target;
    entry.name = std::move(e.name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool RealFiles::remove_file(const std::string& path) {
  FileAt at;
  // With flags 0 unlinkat refuses a folder, and removes a link rather than its target.
  return locate_file(path, &at, nullptr) && unlinkat(at.dir, at.name.c_str(), 0) == 0;
}

bool RealFiles::make_folder(const std::string& path) {
  FileAt at;
  return locate_file(path, &at, nullptr) && mkdirat(at.dir, at.name.c_str(), 0755) == 0;
}

bool RealFiles::folder_exists(const std::string& path) {
  FileAt at;
  struct stat st {};
  // Flags 0 follows a link at the last name, so a link to a folder counts as one.
  return locate_file(path, &at, nullptr) && fstatat(at.dir, at.name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool RealFiles::exists(const std::string& path) {
  uid_t owner = 0;
  mode_t mode = 0;
  return file_owner(path, &owner, &mode);
}

std::string working_folder() {
  char here[4096];
  return getcwd(here, sizeof here) != nullptr ? here : "";
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

}  // namespace vantrel
