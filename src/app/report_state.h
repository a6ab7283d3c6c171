// The site's report state: when each radio first and last answered a
// report, and when each block's last scan reached it. It lets a radio that
// stopped answering stay in the report, as gone, for --keep-gone days after
// it last answered, run after run, until it answers again or is forgotten.
//
// The file network/report_state.dat holds one line per entry, fields
// separated by commas, times in seconds since 1970:
//   radio,ADDRESS,FIRST_SEEN,LAST_SEEN
//   block,PREFIX,LAST_SUCCESS
// It is written as every list is (whole, atomically, its owner, mode,
// links and line ends kept) and read only when no other user could have
// changed it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_format.h"
#include "platform/result.h"

namespace vantrel {

inline constexpr char kReportStateFile[] = "network/report_state.dat";

struct RadioSeen {
  double first_seen = 0, last_seen = 0;
  bool operator==(const RadioSeen&) const = default;
};

struct ReportState {
  std::map<std::string, RadioSeen> radios;  // by address
  std::map<std::string, double> blocks;     // last successful scan, by prefix ("192.0.2.0/24")
  bool crlf = true;                         // the line ends the file had (CR LF for a new one)
  bool operator==(const ReportState&) const = default;
};

// The state in `bytes`; lines that are not entries are left out.
ReportState parse_report_state(std::string_view bytes);
std::string format_report_state(const ReportState& state);

// The state file at `path`: an empty state when there is none; nothing, with
// *error saying why, when it is refused (another user's link or file, a file
// that group or others may write, no plain file) or cannot be read.
std::optional<ReportState> read_report_state(const std::string& path, std::string* error);
// Replaces the file at `path` with `state` (replace_file's rules and
// failure).
Result<void> write_report_state(const std::string& path, const ReportState& state);

// Brings one block's pass into the state and the state into its rows
// (`rows`, the block's rows in address order; `block`, its summary):
// - a block not reached changes nothing, and gets its last success from the
//   state;
// - every radio that answered is seen at the block's start (its first seen
//   kept from the state);
// - a radio of the block in the state that did not answer is a gone row
//   while it answered within `keep_days` days of this scan, with its last
//   seen; past that it is forgotten. `is_alien` marks the gone rows added.
void apply_report_state(ReportState& state, ReportBlock& block, std::vector<ReportRow>& rows, int keep_days,
                        const std::function<bool(const std::string&)>& is_alien);

}  // namespace vantrel
