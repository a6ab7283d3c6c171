// The files of the site as the steps use them: reading a file's bytes,
// replacing a file whole, listing a folder, removing and making. The real
// one works under the site's folder handles (RealFiles); the tests' one in
// memory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/files/file_bytes.h"
#include "platform/files/safe_files.h"
#include "platform/result.h"

namespace vantrel {

struct DirEntry {
  std::string name;  // the name alone, without the folder
  bool is_plain_file = false;
  bool hidden = false;  // on Linux: a name beginning with "."
};

class Files {
 public:
  virtual ~Files() = default;
  // The first `limit` bytes of the plain file `path` (read_start): the
  // failure's errno is ENOENT when it is not there, EPERM or EINVAL when it
  // was refused (another user's link, no plain file), with the sentence.
  virtual Result<FileStart> read(const std::string& path, size_t limit = kMaxFileBytes,
                                 Links links = Links::kTrusted) = 0;
  // Replaces the file `path` with `bytes` whole (replace_file in
  // run/data_files.h has the rules); the folder is never made. The
  // failure's sentence says why.
  virtual Result<void> replace(const std::string& path, const std::string& bytes, Links links = Links::kTrusted) = 0;
  // The entries of `folder` in the order the listing yields them; empty when
  // the folder cannot be read.
  virtual std::vector<DirEntry> list_folder(const std::string& folder) = 0;
  virtual bool remove_file(const std::string& path) = 0;
  // False when it exists already or cannot be made.
  virtual bool make_folder(const std::string& path) = 0;
  virtual bool folder_exists(const std::string& path) = 0;
  // Whether anything stands at `path` (a link counts as itself).
  virtual bool exists(const std::string& path) = 0;
};

}  // namespace vantrel
