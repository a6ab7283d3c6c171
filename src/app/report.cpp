#include "app/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "app/report_state.h"
#include "app/run_loop.h"
#include "discovery/sweep.h"
#include "interrogation/command_runner.h"
#include "interrogation/cpe_list.h"
#include "interrogation/identification.h"
#include "platform/files/file_saves.h"
#include "platform/files/safe_files.h"
#include "platform/processes/resource_limits.h"
#include "run/data_files.h"
#include "run/field_reader.h"
#include "run/job_slots.h"
#include "run/pass_start.h"
#include "run/text.h"
#include "screen/screen.h"

namespace vantrel {

ReportRow report_row(const Session& session, int r) {
  ReportRow row;
  row.prefix = session.net_prefix + "0/24";
  row.row = r;
  row.radio = session.cpe[static_cast<size_t>(r)];
  return row;
}

namespace {

// The rows of the pass that has just ended, as the table would show them,
// with a gone row for each octet of the previous list that did not answer,
// all in address order.
void add_rows(const Session& session, const std::vector<int>& previous, bool had_previous, ReportBlock& block,
              size_t block_index, std::vector<ReportRow>& rows) {
  const int last = std::min<int>(session.alive_count, kHostSlots - 1);
  std::vector<std::pair<int, ReportRow>> block_rows;
  for (int r = 1; r <= last; ++r) {
    ReportRow row = report_row(session, r);
    if (row.timeout()) ++block.timed_out;
    if (!row.asked()) ++block.not_asked;
    row.alien = is_alien(session, row.radio.address);
    size_t dot = row.radio.address.rfind('.');
    int octet = dot == std::string::npos ? 0 : std::atoi(row.radio.address.c_str() + dot + 1);
    row.is_new = !had_previous || std::find(previous.begin(), previous.end(), octet) == previous.end();
    row.history_known = block.history_known;
    if (row.is_new && block.history_known) ++block.new_radios;
    block_rows.emplace_back(octet, std::move(row));
  }
  block.radios = last;
  for (int octet : previous) {
    if (octet < 1 || octet > 254 || session.host[static_cast<size_t>(octet)].alive == 1) continue;
    ReportRow row;
    row.radio.address = session.net_prefix + std::to_string(octet);
    row.alien = is_alien(session, row.radio.address);
    row.gone = true;
    ++block.gone_radios;
    block_rows.emplace_back(octet, std::move(row));
  }
  std::stable_sort(block_rows.begin(), block_rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [octet, row] : block_rows) {
    row.prefix = block.prefix;
    row.scanned_at = iso8601_time(block.started_at);
    if (!row.gone) {
      row.last_seen = row.scanned_at;
      row.last_seen_at = block.started_at;
    }
    row.block = block_index;
    rows.push_back(std::move(row));
  }
}

// True when not one echo of the sweep could be sent; `reason` then says why.
bool none_sent(const Session& session, std::string* reason) {
  for (int octet = 1; octet <= 254; ++octet) {
    if (session.host[static_cast<size_t>(octet)].send_error == 0) return false;
  }
  *reason = std::strerror(session.host[1].send_error);
  return true;
}

// The alive list as it stands, read as every list is (a plain file only,
// never waited on); *missing tells whether there was none at all, *error
// why one that is there could not be read.
std::optional<std::string> file_bytes(const std::string& path, bool* missing, std::string* error) {
  std::optional<std::string> bytes = read_file_start(path, kMaxFileBytes, nullptr, Links::kTrusted, error);
  *missing = !bytes && errno == ENOENT;
  if (bytes || *missing) error->clear();
  return bytes;
}

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Whether the report can be replaced at `path`, tried before any sweep: an
// existing target must be a plain file of the operator's or root's (in a
// folder everyone can write to, another user could have made it first),
// and a temporary file is made in its folder and removed again.
bool output_writable(const std::string& path, std::string* reason) {
  FileAt at;  // the file the operator's links lead to
  if (!locate_target(path, Links::kTrusted, &at, reason, FolderUse::kOutput)) {
    if (reason->empty()) *reason = std::strerror(errno);
    return false;
  }
  uid_t owner = 0;
  mode_t mode = 0;
  if (file_owner(path, &owner, &mode, Links::kTrusted, FolderUse::kOutput) && !S_ISLNK(mode)) {
    if (!S_ISREG(mode)) {
      *reason = "it is not a plain file";
      return false;
    }
    if (!is_trusted_owner(owner)) {
      *reason = "it belongs to " + user_name(owner) +
                ", and vantrel replaces only the operator's and root's files; remove it";
      return false;
    }
  }
  return folder_takes_files(path, reason, FolderUse::kOutput);
}

}  // namespace

std::vector<int> alive_list_octets(const std::string& bytes) {
  std::vector<int> octets;
  FieldReader reader = FieldReader::from_bytes(with_crlf_line_ends(bytes));
  while (!reader.at_end()) {
    std::string field = trim_blanks(reader.read_field());
    if (!field.empty()) octets.push_back(std::atoi(field.c_str()));
  }
  return octets;
}

std::vector<int> read_alive_list(const std::string& path, bool* found) {
  std::optional<std::string> bytes = read_file_start(path);
  *found = bytes.has_value();
  return bytes ? alive_list_octets(*bytes) : std::vector<int>();
}

std::string iso8601_time(double seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) return "";
  std::string out = text;  // +0200 -> +02:00
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

namespace {

// One block's pass, as a fresh start of the program would run it: nothing of
// another block's devices carries over. Its rows and its summary.
struct BlockPass {
  std::vector<ReportRow> rows;
  ReportBlock block;
};

// What the blocks' passes share of the site's report state: the passes
// side by side bring their blocks into it one at a time.
struct SharedState {
  ReportState* state = nullptr;  // none: the state is not kept
  std::mutex mutex;
};

BlockPass run_block(const Options& options, Platform& platform, size_t index, JobSlots* shared_slots,
                    PassProgress* progress, SharedState& shared) {
  BlockPass result;
  auto session = std::make_unique<Session>();
  if (progress != nullptr) session->progress = progress;
  start_up(*session, platform);
  session->command_line = options.report_addresses[index];
  session->operating_mode = static_cast<int16_t>(options.report_mode);
  session->jobs = jobs_for(options);
  session->tool_timeout_seconds = options.tool_timeout;
  session->shared_slots = shared_slots;
  session->reset_for_pass_start();
  session->target_address = session->command_line;
  Step step = start_pass_at(*session, platform);
  // Read before the sweep writes the block's list anew.
  const std::string list_path = alive_list_path(session->net_prefix);
  bool previous_missing = false;
  std::string list_error;
  std::optional<std::string> previous_bytes = file_bytes(list_path, &previous_missing, &list_error);
  const bool had_previous = previous_bytes.has_value();
  std::vector<int> previous;
  if (previous_bytes) previous = alive_list_octets(*previous_bytes);
  std::sort(previous.begin(), previous.end());
  previous.erase(std::unique(previous.begin(), previous.end()), previous.end());
  ReportBlock& block = result.block;
  if (!list_error.empty()) {
    // Refused or unreadable: what is new and gone is not known, and the
    // list, which may be the operator's, is left as it is.
    block.history_known = false;
    session->keep_alive_list = true;
    block.skipped.push_back(list_path + " skipped: " + list_error + "; new and gone are unknown for " +
                            session->net_prefix + "0/24");
  }
  block.prefix = session->net_prefix + "0/24";
  block.address = session->command_line;
  block.started_at = wall_seconds();
  const double started = platform.clock.now_seconds();
  while (step != Step::kRebuildTable && step != Step::kQuit) {
    step = run_step(step, *session, platform);
    platform.console.flush();
  }
  block.scan_seconds = platform.clock.now_seconds() - started;
  for (const std::string& line : session->skipped_inputs) block.skipped.push_back(line);
  if (!session->alive_list_error.empty()) {
    block.skipped.push_back(list_path + " not saved: " + session->alive_list_error);
  }
  if (none_sent(*session, &block.failure)) {
    // Nothing was learnt of the block: its list stays as the last sweep
    // that could ping it left it, so the next one still tells what is
    // new and what is gone.
    block.reached = false;
    std::string error;
    if (previous_bytes) {
      (void)replace_file(list_path, *previous_bytes, &error);
    } else if (previous_missing) {
      platform.files.remove_file(list_path);
    }
  } else {
    compact_cpe_list(*session);
    add_rows(*session, previous, had_previous, block, index, result.rows);
  }
  if (shared.state != nullptr) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    apply_report_state(*shared.state, block, result.rows, options.keep_gone_days,
                       [&](const std::string& address) { return is_alien(*session, address); });
  }
  return result;
}

// The blocks of a report side by side: up to `lanes` at once, each on a
// thread and a console of its own, sharing the echo service, the tools and
// the job slots. Blocks of one /24 run one after another in the order given
// (each reads the alive list the one before it wrote, and a /24 is never
// swept twice at once), so the results are those of one block at a time.
std::vector<BlockPass> run_blocks_side_by_side(const Options& options, Platform& platform, size_t lanes,
                                               ReportProgress* progress, SharedState& shared) {
  const size_t count = options.report_addresses.size();
  std::vector<BlockPass> passes(count);
  // Blocks grouped by /24, in the order each /24 first comes.
  std::vector<std::vector<size_t>> groups;
  {
    std::vector<std::string> prefixes;
    for (size_t i = 0; i < count; ++i) {
      std::string prefix = derive_prefix(options.report_addresses[i]);
      auto at = std::find(prefixes.begin(), prefixes.end(), prefix);
      if (at == prefixes.end()) {
        prefixes.push_back(prefix);
        groups.emplace_back();
        at = prefixes.end() - 1;
      }
      groups[static_cast<size_t>(at - prefixes.begin())].push_back(i);
    }
  }
  // Sized before the passes from what the limits leave room for.
  JobSlots slots(slots_within(read_resource_figures(), jobs_for(options)));
  std::mutex mutex;  // guards next_group and done
  size_t next_group = 0;
  size_t done = 0;
  auto lane = [&] {
    // A screen of its own, shown nowhere; the progress line counts the
    // blocks done.
    Screen screen;
    NoOperator no_operator;
    Platform own{screen, no_operator, platform.echo, platform.processes, platform.clock, platform.files};
    for (;;) {
      size_t group = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next_group == groups.size()) return;
        group = next_group++;
      }
      for (size_t index : groups[group]) {
        BlockPass pass = run_block(options, own, index, &slots, nullptr, shared);
        std::lock_guard<std::mutex> lock(mutex);
        passes[index] = std::move(pass);
        ++done;
        if (progress != nullptr) progress->show_blocks_done(static_cast<int>(done), static_cast<int>(count));
      }
    }
  };
  if (progress != nullptr) progress->show_blocks_done(0, static_cast<int>(count));
  std::vector<std::thread> threads;
  const size_t wanted = std::min(lanes, groups.size());
  for (size_t k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back(lane);
    } catch (const std::system_error&) {
      break;  // fewer lanes than asked: the ones there share the blocks
    }
  }
  if (threads.empty()) lane();
  for (std::thread& thread : threads) thread.join();
  return passes;
}

}  // namespace

std::vector<ReportRow> run_report_passes(const Options& options, Platform& platform, std::vector<ReportBlock>* blocks,
                                         ReportProgress* progress, ReportState* state) {
  SharedState shared;
  shared.state = state;
  std::vector<ReportRow> rows;
  std::vector<ReportBlock> own_blocks;
  if (blocks == nullptr) blocks = &own_blocks;
  const size_t passes = options.report_addresses.size();
  // Blocks of one /24 never run side by side: with a single /24 the passes
  // run one at a time, the progress line following each.
  std::vector<std::string> prefixes;
  for (const std::string& address : options.report_addresses) prefixes.push_back(derive_prefix(address));
  std::sort(prefixes.begin(), prefixes.end());
  const size_t distinct = static_cast<size_t>(std::unique(prefixes.begin(), prefixes.end()) - prefixes.begin());
  const size_t lanes = std::min(static_cast<size_t>(blocks_for(options)), distinct);
  auto keep = [&](BlockPass& pass) {
    for (ReportRow& row : pass.rows) {
      row.block = blocks->size();
      rows.push_back(std::move(row));
    }
    blocks->push_back(std::move(pass.block));
  };
  if (lanes > 1) {
    for (BlockPass& pass : run_blocks_side_by_side(options, platform, lanes, progress, shared)) keep(pass);
    // Each pass cleared only its own answers: what is left of the tools'
    // scratch files goes now that every block is done.
    clean_tmp(platform.files);
  } else {
    for (size_t pass = 0; pass < passes; ++pass) {
      if (progress != nullptr) progress->set_pass(static_cast<int>(pass) + 1, static_cast<int>(passes));
      BlockPass result = run_block(options, platform, pass, nullptr, progress, shared);
      keep(result);
    }
  }
  if (progress != nullptr) progress->end_progress();
  return rows;
}

std::string json_error_line(const std::string& reason, const std::string& address) {
  return "{\"error\": " + json_string(reason) +
         ", \"address\": " + (address.empty() ? std::string("null") : json_string(address)) + "}\n";
}

void report_failure(const Options& options, std::FILE* err, const std::string& reason, const std::string& address) {
  std::fprintf(err, "vantrel: %s\n", reason.c_str());
  if (options.report_format == ReportFormat::kJson) std::fputs(json_error_line(reason, address).c_str(), err);
  std::fflush(err);
}

int run_report(const Options& options, Platform& platform, std::FILE* out, std::FILE* err, ReportProgress* progress) {
  const bool to_file = !options.report_output.empty();
  // A JSON reader of standard output gets a document also when nothing ran.
  auto empty_document = [&] {
    if (options.report_format == ReportFormat::kJson && !to_file) {
      std::fputs("[]\n", out);
      std::fflush(out);
    }
  };
  if (std::string reason = platform.echo.unavailable_reason(); !reason.empty()) {
    report_failure(options, err, "No ping could be sent: " + reason, "");
    empty_document();
    return kReportFailed;
  }
  if (std::string reason; to_file && !output_writable(options.report_output, &reason)) {
    report_failure(options, err, "the report cannot be written to '" + options.report_output + "': " + reason, "");
    empty_document();
    return kReportFailed;
  }
  int status = kReportDone;
  std::optional<ReportState> state;
  if (!platform.files.folder_exists(kNetworkFolder)) {
    std::fprintf(err,
                 "vantrel: warning: this folder is not a site (it has no %s/): no radio can be new or gone, "
                 "and no alive list is kept\n",
                 kNetworkFolder);
    std::fflush(err);
  } else if (std::string error; !(state = read_report_state(kReportStateFile, &error))) {
    // Left as it is: this run keeps no state, so gone radios show as they
    // do without one (for one run).
    report_failure(options, err, "the report state is skipped: " + error, "");
    status = kReportIncomplete;
  }

  std::vector<ReportBlock> blocks;
  std::vector<ReportRow> rows = run_report_passes(options, platform, &blocks, progress, state ? &*state : nullptr);
  if (std::string error; state && !write_report_state(kReportStateFile, *state, &error)) {
    std::fprintf(err, "vantrel: warning: the report state could not be kept: %s\n", error.c_str());
    std::fflush(err);
  }
  for (const ReportBlock& block : blocks) {
    if (block.reached) continue;
    report_failure(options, err,
                   block.prefix + " could not be reached: no ping could be sent to it (" + block.failure + ")",
                   block.address);
    status = kReportUnreached;
  }
  // What a pass skipped, each said once (the blocks of a site share their
  // settings and Alien list).
  std::vector<std::string> said;
  for (const ReportBlock& block : blocks) {
    for (const std::string& line : block.skipped) {
      if (std::find(said.begin(), said.end(), line) != said.end()) continue;
      said.push_back(line);
      report_failure(options, err, line, block.address);
      if (status == kReportDone) status = kReportIncomplete;
    }
  }
  // A radio that was not asked, or whose tool was ended at its deadline, is
  // named: its row is no answer of the radio's.
  for (const ReportRow& row : rows) {
    if (row.gone || (row.asked() && !row.timeout())) continue;
    if (!row.asked()) {
      report_failure(options, err, row.radio.address + " was not asked: " + row.radio.not_asked, row.radio.address);
    } else {
      report_failure(options, err,
                     row.radio.address + " was not fully asked: its tool ran past the " +
                         std::to_string(options.tool_timeout) + " s of --tool-timeout and was ended",
                     row.radio.address);
    }
    if (status == kReportDone) status = kReportIncomplete;
  }

  ReportRun run;
  char here[4096];
  run.site = report_site_name(options, getcwd(here, sizeof here) != nullptr ? here : "");
  run.exit_status = status;
  run.finished_at = wall_seconds();
  std::string text = format_report(rows, blocks, options.report_format, !to_file && isatty(fileno(out)) == 1, run);
  if (to_file) {
    std::string error;
    SaveRules rules;
    rules.temp_prefix = ".vantrel-report-";
    rules.keep_owner = false;  // the operator's file, whoever had the name
    rules.new_mode = static_cast<mode_t>(options.output_mode);
    rules.folder_use = FolderUse::kOutput;
    if (!replace_plain_file(options.report_output, text, &error, Links::kTrusted, rules)) {
      report_failure(options, err, "the report could not be written: " + error, "");
      return kReportFailed;
    }
    return status;
  }
  size_t written = std::fwrite(text.data(), 1, text.size(), out);
  if (written != text.size() || std::fflush(out) != 0) {
    report_failure(options, err, std::string("the report could not be written: ") + std::strerror(errno), "");
    return kReportFailed;
  }
  return status;
}

}  // namespace vantrel
