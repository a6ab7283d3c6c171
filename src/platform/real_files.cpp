#include "platform/real_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

std::vector<DirEntry> RealFiles::list_folder(const std::string& folder) {
  std::vector<DirEntry> entries;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return entries;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    entry.hidden = name[0] == '.';
    struct stat st {};
    std::string path = folder + "/" + name;
    entry.is_plain_file = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  return entries;
}

bool RealFiles::remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RealFiles::make_folder(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RealFiles::folder_exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vantrel
