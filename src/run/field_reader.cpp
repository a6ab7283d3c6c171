#include "run/field_reader.h"

#include <cerrno>

namespace vantrel {

namespace {
constexpr char kEndOfFile = 26;
}

std::string with_crlf_line_ends(std::string_view bytes) {
  // Follows the field reader: a field that begins (after blanks) with a
  // double quote runs to the next double quote, and a line feed in there is
  // part of the value, not a line end.
  enum class At { kFieldStart, kPlain, kQuoted, kAfterQuote };
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  At at = At::kFieldStart;
  char previous = '\0';
  for (char c : bytes) {
    if (at == At::kQuoted) {
      if (c == '"') at = At::kAfterQuote;
    } else if (c == '\n') {
      if (previous != '\r') out += '\r';
      at = At::kFieldStart;
    } else if (c == ',' || c == '\r') {
      at = At::kFieldStart;
    } else if (at == At::kAfterQuote) {
      // Blanks and tabs are read past; any other character begins the next
      // field.
      if (c != ' ' && c != '\t') at = c == '"' ? At::kQuoted : At::kPlain;
    } else if (at == At::kFieldStart) {
      if (c == '"') {
        at = At::kQuoted;
      } else if (c != ' ') {
        at = At::kPlain;
      }
    }
    out += c;
    previous = c;
  }
  return out;
}

FieldReader::FieldReader(const std::string& path) : FieldReader(read_start(path, kMaxFileBytes, Links::kTrusted)) {}

FieldReader::FieldReader(const Result<FileStart>& start) {
  if (!start) {
    // Refused, not merely missing or unreadable: another user's link, or
    // no plain file (a FIFO, a device, a folder).
    failure_ = start.failure().error;
    if (failure_ == EPERM || failure_ == EINVAL) error_ = start.failure().sentence;
    return;
  }
  data_ = with_crlf_line_ends(start->bytes);
  open_ = true;
}

FieldReader FieldReader::from_bytes(std::string bytes) {
  FieldReader reader;
  reader.data_ = std::move(bytes);
  reader.open_ = true;
  return reader;
}

bool FieldReader::at_end() const { return !open_ || pos_ >= data_.size() || data_[pos_] == kEndOfFile; }

std::string FieldReader::read_field() {
  if (!open_) return {};
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
  if (at_end()) return {};

  std::string field;
  const size_t n = data_.size();
  if (data_[pos_] == '"') {
    size_t close = data_.find('"', pos_ + 1);
    size_t end = close == std::string::npos ? n : close;
    field = data_.substr(pos_ + 1, std::min(end - pos_ - 1, kMaxFieldBytes));
    if (close == std::string::npos) {
      pos_ = n;
      return field;
    }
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
    if (c != '\n' && c != '\t' && field.size() < kMaxFieldBytes) field.push_back(c);
    ++pos_;
  }
  return field;
}

}  // namespace vantrel
