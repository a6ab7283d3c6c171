/*
 * Reads and writes plain files through descriptors from open_plain_file, which are closed again
 * before a function returns. The two readers part ways on a read error: read_start keeps what came
 * before it, while read_owned_file gives it back as a failure. Of the two writers,
 * overwrite_plain_file says nothing when it fails, and append_whole_line returns a failure and
 * tries to take back a partial line.
 */
#include "platform/files/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel {

Result<FileStart> read_start(const std::string& path, size_t limit, Links links) {
  Result<int> opened = open_plain_file(path, O_RDONLY, links);
  if (!opened) return opened.failure();
  const int fd = *opened;
  FileStart start;
  // A page at a time: the threads of a report's chains read files too, and
  // a thread stack keeps every page it ever touched.
  char buffer[4096];
  bool ended = false;
  // The loop goes on at exactly `limit` bytes, since one more read tells a file that ends there
  // from a longer one. With a limit of 4096, a file of 4096 bytes gets a second read that returns
  // 0 and is whole; one of 4097 gets a byte too many, which is cut off below.
  while (start.bytes.size() <= limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;  // the end, or an error: what was read stands
      break;
    }
    start.bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (start.bytes.size() > limit) {
    start.bytes.resize(limit);
    ended = false;
  }
  start.whole = ended;
  return start;
}

std::optional<std::string> read_file_start(const std::string& path, size_t limit, bool* whole, Links links,
                                           std::string* error) {
  Result<FileStart> start = read_start(path, limit, links);
  if (!start) {
    if (error) *error = start.failure().sentence;
    // Set after the sentence is copied, since the copy may change errno.
    errno = start.failure().error;
    return std::nullopt;
  }
  if (whole) *whole = start->whole;
  return std::move(start->bytes);
}

Result<OwnedBytes> read_owned_file(const std::string& path, size_t limit, Links links) {
  Result<int> opened = open_plain_file(path, O_RDONLY, links);
  if (!opened) return opened.failure();
  const int fd = *opened;
  auto failed = [fd] {
    // errno is taken before close, which may overwrite it.
    Failure failure{errno, std::strerror(errno)};
    ::close(fd);
    return failure;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return failed();
  OwnedBytes file;
  file.owner = st.st_uid;
  file.others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  char buffer[8192];
  // Whole chunks are kept, so the result can run past `limit`: with 10000, two full reads leave
  // 16384 bytes.
  while (file.bytes.size() < limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed();
    if (n == 0) break;
    file.bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return file;
}

void overwrite_plain_file(const std::string& path, std::string_view bytes, Links links) {
  Result<int> opened = open_plain_file(path, O_WRONLY | O_TRUNC, links);
  if (!opened) return;
  const int fd = *opened;
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 ends the loop too, or it could spin without progress.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  ::close(fd);
}

Result<void> append_whole_line(const std::string& path, std::string_view line) {
  Result<int> opened = open_plain_file(path, O_WRONLY | O_APPEND | O_CREAT, Links::kTrusted, 0644);
  if (!opened) return opened.failure();
  const int fd = *opened;
  std::string error;
  int code = 0;
  struct stat before {};
  const bool sized = fstat(fd, &before) == 0;
  // One write: with O_APPEND the line lands whole at the end, after any
  // other writer's line.
  ssize_t n;
  // An interrupted write has written nothing, so the retry cannot double the line.
  do {
    n = ::write(fd, line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    code = errno;
    error = std::strerror(errno);
  } else if (static_cast<size_t>(n) != line.size()) {
    // A short write sets no errno, so a code is chosen for it.
    code = ENOSPC;
    error = "the disk is full";
  } else if (fdatasync(fd) != 0 && errno != EINVAL) {
    // EINVAL is let through above: it means that this file cannot be synced, and the line is
    // already written.
    code = errno;
    error = std::strerror(errno);
  }
  if (n > 0 && static_cast<size_t>(n) != line.size()) {
    // Half a line would glue the next one to it: the file goes back to
    // what it was.
    if (!sized || ftruncate(fd, before.st_size) != 0)
      error += ", and half a line is left in it";
    else
      error += "; the line was taken back";
  }
  ::close(fd);
  if (error.empty()) return {};
  return Failure{code, error};
}

}  // namespace vantrel
