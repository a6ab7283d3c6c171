// The site's files in memory, for tests that check what the steps do with
// files rather than the files themselves: behaves like RealFiles in a
// working folder of its own (a missing file reads as ENOENT, a save never
// makes its folder, a folder is no plain file).
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/files/files.h"

namespace vantrel::testing {

class MemoryFiles : public Files {
 public:
  Result<FileStart> read(const std::string& path, size_t limit = kMaxFileBytes, Links links = Links::kTrusted) override;
  Result<void> replace(const std::string& path, const std::string& bytes, Links links = Links::kTrusted) override;
  std::vector<DirEntry> list_folder(const std::string& folder) override;
  bool remove_file(const std::string& path) override;
  bool make_folder(const std::string& path) override;
  bool folder_exists(const std::string& path) override;
  bool exists(const std::string& path) override;

  // Setting up and looking in, for the tests themselves: `put` makes the
  // folders on the way.
  void put(const std::string& path, const std::string& bytes);
  std::string bytes(const std::string& path) const;

  std::map<std::string, std::string> files;  // path -> bytes
  std::set<std::string> folders;             // the folders besides the working one

 private:
  bool folder_there(const std::string& folder) const;
  mutable std::mutex mutex_;
};

}  // namespace vantrel::testing
