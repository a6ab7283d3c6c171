// Folder listing and file removal (reading and writing files is plain I/O).
#pragma once

#include <string>
#include <vector>

namespace vantrel {

struct DirEntry {
  std::string name;  // the name alone, without the folder
  bool is_plain_file = false;
  bool hidden = false;  // on Linux: a name beginning with "."
};

class Files {
 public:
  virtual ~Files() = default;
  // The entries of `folder` in the order the listing yields them; empty when
  // the folder cannot be read.
  virtual std::vector<DirEntry> list_folder(const std::string& folder) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  // False when it exists already or cannot be made.
  virtual bool make_folder(const std::string& path) = 0;
  virtual bool folder_exists(const std::string& path) = 0;
};

}  // namespace vantrel
