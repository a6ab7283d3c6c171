// Reading and writing the bytes of a site's plain files, opened as
// open_plain_file opens them (never waited on, only plain files, links
// followed as `Links` says).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/safe_files.h"
#include "platform/result.h"

namespace vantrel {

// No real settings file, list or tool answer comes near this size: a file
// is read up to kMaxFileBytes and the rest ignored.
inline constexpr size_t kMaxFileBytes = size_t{1} << 20;

struct FileStart {
  std::string bytes;   // the first `limit` bytes
  bool whole = false;  // whether that was the whole file
};

// The first `limit` bytes of a plain file; a read error ends the bytes
// where it came. The failure of the open: errno ENOENT when it is not
// there, EPERM or EINVAL for a refusal (another user's link, no plain
// file), the sentence open_plain_file gives.
Result<FileStart> read_start(const std::string& path, size_t limit = kMaxFileBytes, Links links = Links::kTrusted);

// read_start in the older form: nullopt when it cannot be opened, with
// *error (when given) saying why and errno set to the failure's.
std::optional<std::string> read_file_start(const std::string& path, size_t limit = kMaxFileBytes, bool* whole = nullptr,
                                           Links links = Links::kTrusted, std::string* error = nullptr);

// A plain file with who may change it.
struct OwnedBytes {
  std::string bytes;
  uid_t owner = 0;
  bool others_write = false;  // the group or everyone may write it
};

// The plain file at `path`, read to its end or until at least `limit`
// bytes are in. Failure: the open's (errno ENOENT when it is not there,
// the sentence open_plain_file gives), or a failed status or read (its
// errno and strerror's text).
Result<OwnedBytes> read_owned_file(const std::string& path, size_t limit, Links links = Links::kTrusted);

// Writes `bytes` over the plain file at `path` in place (truncated first);
// nothing when it is not there. Stops at the first failed write.
void overwrite_plain_file(const std::string& path, std::string_view bytes, Links links);

// Appends `line` to the plain file at `path` (made with mode 0644 when it is
// not there) in one write, so that it lands whole after any other writer's
// line, and flushes it to disk. Half a line written is taken back. The
// failure's sentence: the open's, strerror's, or "the disk is full", with
// "; the line was taken back" or ", and half a line is left in it".
Result<void> append_whole_line(const std::string& path, std::string_view line);

}  // namespace vantrel
