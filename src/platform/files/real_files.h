// The site's files on the real file system.
#pragma once

#include "platform/files/files.h"

namespace vantrel {

class RealFiles : public Files {
 public:
  Result<FileStart> read(const std::string& path, size_t limit, Links links) override;
  Result<void> replace(const std::string& path, const std::string& bytes, Links links) override;
  std::vector<DirEntry> list_folder(const std::string& folder) override;
  bool remove_file(const std::string& path) override;
  bool make_folder(const std::string& path) override;
  bool folder_exists(const std::string& path) override;
  bool exists(const std::string& path) override;
};

// The working folder's path; "" when it cannot be had.
std::string working_folder();

// Whether something stands at `path` (its links followed).
bool path_exists(const std::string& path);

}  // namespace vantrel
