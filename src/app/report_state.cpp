#include "app/report_state.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options.h"
#include "app/report.h"
#include "platform/files/file_bytes.h"
#include "platform/files/safe_files.h"
#include "run/data_files.h"
#include "run/field_reader.h"

namespace vantrel {

namespace {

constexpr double kDay = 24 * 60 * 60;

std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = line.find(separator);
    parts.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return parts;
    line.remove_prefix(at + 1);
  }
}

// A time of the file: a plain non-negative number; nothing otherwise.
std::optional<double> seconds_field(std::string_view text) {
  if (text.empty() || text.size() > 24) return std::nullopt;
  bool dot = false;
  for (char c : text) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string seconds_text(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// "192.0.2.0/24" for a block prefix of a dotted address.
bool is_block_prefix(std::string_view text) {
  return text.size() > 5 && text.substr(text.size() - 5) == ".0/24" && is_dotted_ipv4(text.substr(0, text.size() - 3));
}

std::string block_of(const std::string& address) {
  size_t dot = address.rfind('.');
  return dot == std::string::npos ? "" : address.substr(0, dot + 1) + "0/24";
}

int octet_of(const std::string& address) {
  size_t dot = address.rfind('.');
  return dot == std::string::npos ? 0 : std::atoi(address.c_str() + dot + 1);
}

}  // namespace

ReportState parse_report_state(std::string_view bytes) {
  ReportState state;
  state.crlf = bytes.empty() || bytes.find("\r\n") != std::string_view::npos;
  for (std::string_view line : split(bytes, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> f = split(line, ',');
    if (f.size() == 4 && f[0] == "radio" && is_dotted_ipv4(f[1])) {
      auto first = seconds_field(f[2]), last = seconds_field(f[3]);
      if (first && last) state.radios[std::string(f[1])] = {*first, *last};
    } else if (f.size() == 3 && f[0] == "block" && is_block_prefix(f[1])) {
      if (auto last = seconds_field(f[2])) state.blocks[std::string(f[1])] = *last;
    }
  }
  return state;
}

std::string format_report_state(const ReportState& state) {
  const char* end = state.crlf ? "\r\n" : "\n";
  std::string out;
  for (const auto& [prefix, last] : state.blocks) out += "block," + prefix + "," + seconds_text(last) + end;
  for (const auto& [address, seen] : state.radios) {
    out += "radio," + address + "," + seconds_text(seen.first_seen) + "," + seconds_text(seen.last_seen) + end;
  }
  return out;
}

std::optional<ReportState> read_report_state(const std::string& path, std::string* error) {
  Result<OwnedBytes> file = read_owned_file(path, kMaxFileBytes, Links::kTrusted);
  if (!file) {
    if (file.failure().error == ENOENT) return ReportState{};
    const std::string& why = file.failure().sentence;
    *error = why.find('\'') == std::string::npos ? "'" + path + "': " + why : why;
    return std::nullopt;
  }
  if (!is_trusted_owner(file->owner)) {
    *error = "'" + path + "' is owned by " + user_name(file->owner) +
             ", who could make radios gone or keep them; make it yours (chown) or remove it";
    return std::nullopt;
  }
  if (file->others_write) {
    *error = "'" + path + "' can be written by other users, who could make radios gone or keep them; chmod go-w '" +
             path + "'";
    return std::nullopt;
  }
  return parse_report_state(file->bytes);
}

Result<void> write_report_state(const std::string& path, const ReportState& state) {
  return replace_file(path, format_report_state(state));
}

void apply_report_state(ReportState& state, ReportBlock& block, std::vector<ReportRow>& rows, int keep_days,
                        const std::function<bool(const std::string&)>& is_alien) {
  if (!block.reached) {
    if (auto at = state.blocks.find(block.prefix); at != state.blocks.end()) block.last_success_at = at->second;
    return;
  }
  const double now = block.started_at;
  state.blocks[block.prefix] = now;
  block.last_success_at = now;
  std::vector<std::string> listed, answered;
  for (ReportRow& row : rows) {
    listed.push_back(row.radio.address);
    auto at = state.radios.find(row.radio.address);
    if (row.gone) {
      // Gone since the sweep before: what the state knows of it.
      if (at != state.radios.end()) {
        row.first_seen_at = at->second.first_seen;
        row.last_seen_at = at->second.last_seen;
        row.last_seen = iso8601_time(row.last_seen_at);
      }
      continue;
    }
    answered.push_back(row.radio.address);
    RadioSeen& seen = state.radios[row.radio.address];
    if (seen.first_seen <= 0 || seen.first_seen > now) seen.first_seen = now;
    seen.last_seen = now;
    row.first_seen_at = seen.first_seen;
    row.last_seen_at = now;
    row.last_seen = iso8601_time(now);
  }
  auto has = [](const std::vector<std::string>& list, const std::string& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
  };
  const std::string scanned_at = iso8601_time(now);
  for (auto at = state.radios.begin(); at != state.radios.end();) {
    const std::string& address = at->first;
    const RadioSeen seen = at->second;
    if (block_of(address) != block.prefix || has(answered, address)) {
      ++at;
      continue;
    }
    // Not answering: kept while it answered within keep_days, then forgotten.
    if (now - seen.last_seen > keep_days * kDay) {
      at = state.radios.erase(at);
      continue;
    }
    if (!has(listed, address)) {
      ReportRow row;
      row.prefix = block.prefix;
      row.radio.address = address;
      row.gone = true;
      row.alien = is_alien(address);
      row.scanned_at = scanned_at;
      row.first_seen_at = seen.first_seen;
      row.last_seen_at = seen.last_seen;
      row.last_seen = iso8601_time(seen.last_seen);
      rows.push_back(std::move(row));
      ++block.gone_radios;
    }
    ++at;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ReportRow& a, const ReportRow& b) {
    return octet_of(a.radio.address) < octet_of(b.radio.address);
  });
}

}  // namespace vantrel
