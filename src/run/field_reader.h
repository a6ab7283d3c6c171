// The one way every file of the program is read: comma- and line-delimited
// fields. A file that could not be opened reads as "" for every field.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_bytes.h"
#include "platform/files/safe_files.h"

namespace vantrel {

// A field keeps its first kMaxFieldBytes characters (the rest of it is read
// past, not kept); a file is read up to kMaxFileBytes (platform/files).
inline constexpr size_t kMaxFieldBytes = size_t{64} << 10;

// Every line feed without a carriage return before it becomes CR LF: the
// field reader takes only CR LF as a line end, and Linux editors and tools
// write LF alone. Only line ends change: a line feed inside a double-quoted
// field is part of its value and stays as it is.
std::string with_crlf_line_ends(std::string_view bytes);

class FieldReader {
 public:
  FieldReader() = default;
  // Opens and reads the file (its first kMaxFileBytes); is_open() tells
  // whether that worked, error() why not. Lines may end in CR LF or in LF
  // alone.
  explicit FieldReader(const std::string& path);
  // The same for a file read already (Files::read): a failure reads as
  // the failed open.
  explicit FieldReader(const Result<FileStart>& file);
  // Reads bytes whose line ends are CR LF already.
  static FieldReader from_bytes(std::string bytes);

  bool is_open() const { return open_; }
  // Why the file was refused (another user's link, or no plain file: a
  // FIFO, a device, a folder); "" when it was opened, or is missing or
  // unreadable.
  const std::string& error() const { return error_; }
  // The errno of the failed open (ENOENT: not there); 0 when it was opened.
  int failure() const { return failure_; }
  // The next field by the field-read rule; "" at the end.
  std::string read_field();
  // True when no character is left or the next one is character 26.
  bool at_end() const;
  void close() {
    open_ = false;
    data_.clear();
    pos_ = 0;
  }

 private:
  std::string data_;
  std::string error_;
  size_t pos_ = 0;
  int failure_ = 0;
  bool open_ = false;
};

}  // namespace vantrel
