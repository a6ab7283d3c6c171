#include "app/report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include "app/report_state.h"
#include "discovery/sweep.h"
#include "interrogation/command_runner.h"
#include "interrogation/cpe_list.h"
#include "interrogation/identification.h"
#include "platform/files/file_saves.h"
#include "platform/files/real_files.h"
#include "platform/files/safe_files.h"
#include "platform/own_process.h"
#include "platform/processes/resource_limits.h"
#include "platform/snmp/snmp_walks.h"
#include "run/data_files.h"
#include "run/field_reader.h"
#include "run/job_pool.h"
#include "run/pass_start.h"
#include "run/text.h"
#include "run/worker_pool.h"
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
  Result<FileStart> start = read_start(path, kMaxFileBytes, Links::kTrusted);
  *missing = !start && start.failure().error == ENOENT;
  error->clear();
  if (start) return std::move(start->bytes);
  if (!*missing) *error = start.failure().sentence;
  return std::nullopt;
}

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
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
  Result<FileStart> start = read_start(path);
  *found = start.ok();
  return start ? alive_list_octets(start->bytes) : std::vector<int>();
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

// A block's pass on its way: its session, and what the sweep is about to
// replace of the block's alive list.
struct BlockRun {
  BlockRun() { screen.keep_no_drawing(); }
  size_t index = 0;
  std::unique_ptr<Session> session = std::make_unique<Session>();
  Screen screen;  // shown nowhere
  std::string list_path;
  bool previous_missing = false;
  std::optional<std::string> previous_bytes;
  std::vector<int> previous;
  double started = 0;  // on the clock
  BlockPass result;
};

// The start of a block's pass: settings, Alien list, the prefix and the
// block's previous alive list.
void start_block(const Options& options, Platform& platform, JobPool* pool, SnmpWalks* walks, PassProgress* progress,
                 BlockRun& run) {
  Session& session = *run.session;
  if (progress != nullptr) session.progress = progress;
  start_up(session, platform);
  session.command_line = options.report_addresses[run.index];
  session.operating_mode = static_cast<int16_t>(options.report_mode);
  session.jobs = jobs_for(options);
  session.tool_timeout_seconds = options.tool_timeout;
  session.shared_pool = pool;
  session.snmp_walks = walks;
  session.reset_for_pass_start();
  session.target_address = session.command_line;
  (void)start_pass_at(session, platform);
  // Read before the sweep writes the block's list anew.
  run.list_path = alive_list_path(session.net_prefix);
  std::string list_error;
  run.previous_bytes = file_bytes(run.list_path, &run.previous_missing, &list_error);
  if (run.previous_bytes) run.previous = alive_list_octets(*run.previous_bytes);
  std::sort(run.previous.begin(), run.previous.end());
  run.previous.erase(std::unique(run.previous.begin(), run.previous.end()), run.previous.end());
  ReportBlock& block = run.result.block;
  if (!list_error.empty()) {
    // Refused or unreadable: what is new and gone is not known, and the
    // list, which may be the operator's, is left as it is.
    block.history_known = false;
    session.keep_alive_list = true;
    block.skipped.push_back(run.list_path + " skipped: " + list_error + "; new and gone are unknown for " +
                            session.net_prefix + "0/24");
  }
  block.prefix = session.net_prefix + "0/24";
  block.address = session.command_line;
  block.started_at = wall_seconds();
  run.started = platform.clock.now_seconds();
  session.reset_for_sweep_start();
  session.progress->sweep_started(session.net_prefix);
}

}  // namespace

int report_slots(const Options& options, bool library_walks) {
  int slots = slots_within(read_resource_figures(), jobs_for(options));
  // Asked through the library, every block's description walks start
  // before its chains (the prefetch), so the walks of the radios without
  // an agent wait out their time-outs together, whatever the threads, and
  // a chain whose description walk is out holds no thread until the
  // answer gives it to the pool. What is left per radio is then a walk of
  // a few milliseconds or one starutil run, which kLibraryThreads threads
  // get through in well under the time-out even for 64 blocks (2,560
  // radios without an agent in the simulated fleet: 64 blocks took about
  // 1.2 times one block with 128 threads already). More threads would only
  // cost memory, some 10 to 30 KB each with their stacks. A --jobs given is
  // obeyed as it is.
  if (library_walks && options.jobs == 0) slots = std::min(slots, kLibraryThreads);
  return slots;
}

size_t walks_in_flight(int slots) {
  ResourceFigures figures = read_resource_figures();
  if (figures.open_files_free < 0) return kMaxWalksInFlight;
  // A walk in flight holds one socket; the tools of the slots theirs.
  long free = figures.open_files_free - kFilesKept - static_cast<long>(slots) * kFilesPerSlot;
  return static_cast<size_t>(std::clamp(free, kMinWalksInFlight, static_cast<long>(kMaxWalksInFlight)));
}

namespace {

// Sweeps the blocks of `runs` side by side, in one loop on this thread, and
// brings each one's answers into its session and its alive list.
void sweep_runs(Platform& platform, std::vector<BlockRun*>& runs) {
  std::vector<SweepBlock> blocks;
  blocks.reserve(runs.size());
  for (BlockRun* run : runs)
    blocks.push_back(SweepBlock{run->session->net_prefix, &run->session->host, run->session->progress});
  sweep_blocks(platform.echo, blocks);
  for (BlockRun* run : runs) {
    std::string refused;
    (void)end_sweep(*run->session, &refused);  // alive_list_error says it
  }
}

// The rest of a block's pass once it is swept: the identification pass, then
// its rows and its place in the report state.
void finish_block(const Options& options, Platform& platform, SharedState& shared, BlockRun& run) {
  Session& session = *run.session;
  (void)run_identification(session, platform);
  ReportBlock& block = run.result.block;
  block.scan_seconds = platform.clock.now_seconds() - run.started;
  for (const std::string& line : session.skipped_inputs) block.skipped.push_back(line);
  if (!session.alive_list_error.empty()) {
    block.skipped.push_back(run.list_path + " not saved: " + session.alive_list_error);
  }
  if (none_sent(session, &block.failure)) {
    // Nothing was learnt of the block: its list stays as the last sweep
    // that could ping it left it, so the next one still tells what is
    // new and what is gone.
    block.reached = false;
    if (run.previous_bytes) {
      (void)replace_file(run.list_path, *run.previous_bytes);
    } else if (run.previous_missing) {
      platform.files.remove_file(run.list_path);
    }
  } else {
    compact_cpe_list(session);
    add_rows(session, run.previous, run.previous_bytes.has_value(), block, run.index, run.result.rows);
  }
  if (shared.state != nullptr) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    apply_report_state(*shared.state, block, run.result.rows, options.keep_gone_days,
                       [&](const std::string& address) { return is_alien(session, address); });
  }
}

// The blocks of a report, up to `lanes` side by side, sharing the echo
// service, the tools and the job slots: the blocks of a wave are swept in
// one loop, then identified each on a thread and a screen of its own. Blocks
// of one /24 run one after another in the order given (each reads the alive
// list the one before it wrote, and a /24 is never swept twice at once), so
// the results are those of one block at a time. With one lane the progress
// line follows each pass; side by side it counts the blocks done.
std::vector<BlockPass> run_blocks(const Options& options, Platform& platform, size_t lanes, ReportProgress* progress,
                                  SharedState& shared, SnmpWalks* walks) {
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
  // The waves: the first block of every /24, then the second..., at most
  // `lanes` at once.
  const bool alone = lanes <= 1;
  std::vector<std::vector<size_t>> waves;
  for (size_t i = 0; alone && i < count; ++i) waves.push_back({i});  // in the order given
  for (size_t round = 0; !alone; ++round) {
    std::vector<size_t> wave;
    for (const std::vector<size_t>& group : groups) {
      if (round < group.size()) wave.push_back(group[round]);
    }
    if (wave.empty()) break;
    for (size_t at = 0; at < wave.size(); at += lanes) {
      waves.emplace_back(wave.begin() + static_cast<std::ptrdiff_t>(at),
                         wave.begin() + static_cast<std::ptrdiff_t>(std::min(wave.size(), at + lanes)));
    }
  }
  // The one pool of every block's chains, sized before the passes.
  JobPool pool(report_slots(options, walks != nullptr));
  std::mutex mutex;  // guards done
  size_t done = 0;
  size_t pass = 0;
  if (progress != nullptr && !alone) progress->show_blocks_done(0, static_cast<int>(count));
  for (const std::vector<size_t>& wave : waves) {
    std::vector<std::unique_ptr<BlockRun>> runs;
    std::vector<BlockRun*> swept;
    for (size_t index : wave) {
      runs.push_back(std::make_unique<BlockRun>());
      BlockRun& run = *runs.back();
      run.index = index;
      if (alone && progress != nullptr) progress->set_pass(static_cast<int>(++pass), static_cast<int>(count));
      Platform own{run.screen, platform.input, platform.echo, platform.processes, platform.clock, platform.files};
      start_block(options, own, &pool, walks, alone ? progress : nullptr, run);
      swept.push_back(&run);
    }
    sweep_runs(platform, swept);
    auto finish = [&](size_t k) {
      BlockRun& run = *runs[k];
      Platform own{run.screen, platform.input, platform.echo, platform.processes, platform.clock, platform.files};
      finish_block(options, own, shared, run);
      // Its rows are taken: the session goes now, not with the wave.
      run.session.reset();
      std::lock_guard<std::mutex> lock(mutex);
      passes[run.index] = std::move(run.result);
      ++done;
      if (progress != nullptr && !alone) {
        progress->show_blocks_done(static_cast<int>(done), static_cast<int>(count));
      }
    };
    if (runs.size() == 1) {
      finish(0);
    } else {
      run_on_workers(runs.size(), runs.size(), finish);
    }
  }
  return passes;
}

}  // namespace

std::string NoInput::wait_event() {
  waits_.fetch_add(1, std::memory_order_relaxed);
  return key_event('\r');
}

int NoInput::waits() const { return waits_.load(std::memory_order_relaxed); }

std::vector<ReportRow> run_report_passes(const Options& options, Platform& platform, std::vector<ReportBlock>* blocks,
                                         ReportProgress* progress, ReportState* state, SnmpWalks* walks) {
  SharedState shared;
  shared.state = state;
  std::vector<ReportRow> rows;
  std::vector<ReportBlock> own_blocks;
  if (blocks == nullptr) blocks = &own_blocks;
  // Blocks of one /24 never run side by side: with a single /24 the passes
  // run one at a time, the progress line following each.
  std::vector<std::string> prefixes;
  for (const std::string& address : options.report_addresses) prefixes.push_back(derive_prefix(address));
  std::sort(prefixes.begin(), prefixes.end());
  const size_t distinct = static_cast<size_t>(std::unique(prefixes.begin(), prefixes.end()) - prefixes.begin());
  const size_t lanes = std::max<size_t>(1, std::min(static_cast<size_t>(blocks_for(options)), distinct));
  std::vector<BlockPass> passes = run_blocks(options, platform, lanes, progress, shared, walks);
  size_t total = 0;
  for (const BlockPass& pass : passes) total += pass.rows.size();
  rows.reserve(total);  // sixty-four blocks hold some 16,000 rows: not copied twice over as they come
  for (BlockPass& pass : passes) {
    for (ReportRow& row : pass.rows) {
      row.block = blocks->size();
      rows.push_back(std::move(row));
    }
    std::vector<ReportRow>().swap(pass.rows);
    blocks->push_back(std::move(pass.block));
  }
  // Each pass cleared only its own answers (the blocks share the pool and
  // tmp/): what is left of the tools' scratch files goes now that every
  // block is done.
  clean_tmp(platform.files);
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

int run_report(const Options& options, Platform& platform, std::FILE* out, std::FILE* err, ReportProgress* progress,
               SnmpWalks* walks) {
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
  if (Result<void> usable = to_file ? output_replaceable(options.report_output) : Result<void>(); !usable) {
    report_failure(options, err,
                   "the report cannot be written to '" + options.report_output + "': " + usable.failure().sentence, "");
    empty_document();
    return kReportFailed;
  }
  // One engine of SNMP walks for the whole run, every block's; one that
  // cannot start fails the report before anything is swept or written
  // (--snmp snmpwalk is the way around it).
  std::unique_ptr<SnmpWalks> own_walks;
  if (options.snmp == SnmpPath::kLibrary && walks == nullptr) {
    std::string error;
    own_walks = make_library_walks(walks_in_flight(report_slots(options, true)), &error);
    if (own_walks == nullptr) {
      report_failure(
          options, err,
          "the SNMP library could not be started: " + (error.empty() ? std::string("no reason given") : error) +
              "; --snmp snmpwalk asks through the snmpwalk tool instead",
          "");
      empty_document();
      return kReportFailed;
    }
    walks = own_walks.get();
  }
  if (options.snmp == SnmpPath::kSnmpwalk) walks = nullptr;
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
  std::vector<ReportRow> rows =
      run_report_passes(options, platform, &blocks, progress, state ? &*state : nullptr, walks);
  if (Result<void> kept = state ? write_report_state(kReportStateFile, *state) : Result<void>(); !kept) {
    std::fprintf(err, "vantrel: warning: the report state could not be kept: %s\n", kept.failure().sentence.c_str());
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
  run.site = report_site_name(options, working_folder());
  run.exit_status = status;
  run.finished_at = wall_seconds();
  std::string text = format_report(rows, blocks, options.report_format, !to_file && is_terminal(out), run);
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
