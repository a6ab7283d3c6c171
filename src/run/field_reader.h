// The one way every file of the program is read: comma- and line-delimited
// fields. A file that could not be opened reads as "" for every field.
#pragma once

#include <string>
#include <string_view>

namespace vantrel {

class FieldReader {
 public:
  FieldReader() = default;
  // Opens and reads the whole file; is_open() tells whether that worked.
  explicit FieldReader(const std::string& path);
  static FieldReader from_bytes(std::string bytes);

  bool is_open() const { return open_; }
  // The next field by the field-read rule; "" at the end.
  std::string read_field();
  // True when no character is left or the next one is character 26.
  bool at_end() const;
  void close() { open_ = false; data_.clear(); pos_ = 0; }

 private:
  std::string data_;
  size_t pos_ = 0;
  bool open_ = false;
};

}  // namespace vantrel
