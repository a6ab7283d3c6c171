#include "run/field_reader.h"

#include <fstream>
#include <iterator>

namespace vantrel {

namespace {
constexpr char kEndOfFile = 26;
}

FieldReader::FieldReader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  open_ = !in.bad();
}

FieldReader FieldReader::from_bytes(std::string bytes) {
  FieldReader reader;
  reader.data_ = std::move(bytes);
  reader.open_ = true;
  return reader;
}

bool FieldReader::at_end() const {
  return !open_ || pos_ >= data_.size() || data_[pos_] == kEndOfFile;
}

std::string FieldReader::read_field() {
  if (!open_) return {};
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
  if (at_end()) return {};

  std::string field;
  const size_t n = data_.size();
  if (data_[pos_] == '"') {
    size_t close = data_.find('"', pos_ + 1);
    if (close == std::string::npos) {
      field = data_.substr(pos_ + 1);
      pos_ = n;
      return field;
    }
    field = data_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    while (pos_ < n && (data_[pos_] == ' ' || data_[pos_] == '\t' || data_[pos_] == '\n')) ++pos_;
    if (pos_ < n && data_[pos_] == ',') {
      ++pos_;
    } else if (pos_ < n && data_[pos_] == '\r') {
      ++pos_;
      if (pos_ < n && data_[pos_] == '\n') ++pos_;
    }
    return field;
  }

  while (pos_ < n) {
    char c = data_[pos_];
    if (c == ',') {
      ++pos_;
      break;
    }
    if (c == '\r') {
      ++pos_;
      if (pos_ < n && data_[pos_] == '\n') ++pos_;
      break;
    }
    if (c == kEndOfFile) break;
    if (c != '\n' && c != '\t') field.push_back(c);
    ++pos_;
  }
  return field;
}

}  // namespace vantrel
