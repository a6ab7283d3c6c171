// Folder listing and removal on the real file system.
#pragma once

#include "platform/files/files.h"

namespace vantrel {

class RealFiles : public Files {
 public:
  std::vector<DirEntry> list_folder(const std::string& folder) override;
  bool remove_file(const std::string& path) override;
  bool make_folder(const std::string& path) override;
  bool folder_exists(const std::string& path) override;
};

}  // namespace vantrel
