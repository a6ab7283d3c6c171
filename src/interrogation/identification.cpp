#include "interrogation/identification.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "interrogation/command_runner.h"
#include "interrogation/device_queries.h"
#include "platform/own_process.h"
#include "platform/processes/posix_processes.h"
#include "platform/processes/resource_limits.h"
#include "platform/wakeup.h"
#include "run/job_pool.h"
#include "run/text.h"
#include "run/worker_pool.h"
#include "screen/recording_console.h"

namespace vantrel {

namespace {

constexpr int kProgressBlanks = 88;
constexpr size_t kShownDescription = 20;

}  // namespace

bool query_failed(Session& session, int n, const QueryOutcome& outcome) {
  HostTable& h = session.host;
  if (!outcome.timed_out && !outcome.not_asked) return false;
  if (outcome.timed_out) h[n].timed_out = 1;
  if (outcome.not_asked) h[n].not_asked = outcome.reason.empty() ? "it could not be asked" : outcome.reason;
  // Nothing it would have measured is kept: the row says why instead.
  h[n].description.clear();
  h[n].snmp_ok = 0;
  h[n].firmware.clear();
  h[n].build.clear();
  h[n].hardware.clear();
  h[n].mac.clear();
  h[n].card_count = 0;
  for (Text* value : {&h[n].quality, &h[n].signal, &h[n].noise, &h[n].db, &h[n].rx, &h[n].tx}) {
    value->clear();
  }
  return true;
}

namespace {

// The vendor tool's status line and description, for a device that gave no
// usable SNMP answer; false when the tool passed its deadline or could not
// be started.
bool ask_vendor_tool(Session& session, Processes& processes, Console& console, int n, const std::string& address) {
  HostTable& h = session.host;
  h[n].snmp_ok = 0;
  QueryOutcome outcome;
  FieldReader answer =
      run_query(processes, console, address, kIdentifyKind, sysinfo_command(address, session.device_password),
                session.tool_timeout_seconds, &outcome);
  if (query_failed(session, n, outcome)) return false;
  std::string status = answer.read_field();
  h[n].description = answer.read_field();
  if (starts_with(status, "Server reported an error:")) {
    console.print_text("OLD ");
    h[n].description = "OLDVERSION";
  }
  if (starts_with(status, "Unable to talk with server")) {
    console.print_text("UNKNOWN");
    h[n].description = "";
  }
  answer.close();
  console.set_color(kLightRed);
  console.print_text(std::string_view(h[n].description).substr(0, kShownDescription));
  console.set_color(kYellow);
  return true;
}

// Identification steps for an answering octet; false when the octet is done
// with (an alien or a war-platform device: no management queries).
bool identify(Session& session, Processes& processes, Console& console, int n) {
  HostTable& h = session.host;
  std::string address = session.net_prefix + std::to_string(n);

  console.print_text(std::string(kProgressBlanks, ' '));
  console.move_cursor(0, 1);
  console.write_stdout(address);
  if (n < 100) console.write_stdout(" ");
  if (n < 10) console.write_stdout(" ");
  console.write_stdout(" | Ver = ");

  if (is_alien(session, address)) {
    console.write_stdout(" is an ALIEN!", true);
    h[n].description = "";
    h[n].snmp_ok = 0;
    h[n].firmware = "ALIEN";
    h[n].hardware = "ALIEN";
    return false;
  }

  console.set_color(kLightRed);  // the tool's own messages
  QueryOutcome outcome;
  FieldReader answer = ask_walk(session, processes, console, address, SnmpQuery::kDescription, &outcome);
  h[n].description = answer.read_field();
  console.set_color(kYellow);
  answer.close();
  if (query_failed(session, n, outcome)) return false;

  // "No Such Instance ..." and the like: no answer.
  if (contains(h[n].description, "Instance")) h[n].description = "";

  if (contains(h[n].description, "Linux war-platform")) {
    h[n].firmware = "VERSION 1.?.?";
    h[n].hardware = "XSCALE-WAR";
    return false;
  }

  if (!h[n].description.empty()) {
    h[n].snmp_ok = 1;
    console.print_text(std::string_view(h[n].description).substr(0, kShownDescription));
    console.print_text("...  ");
  } else if (!ask_vendor_tool(session, processes, console, n, address)) {
    return false;
  }

  DeviceIdentity id = parse_description(h[n].description);
  h[n].firmware = id.firmware;
  h[n].build = id.build;
  h[n].hardware = id.hardware;
  return true;
}

// Octet n gets queries in this pass: it answered the sweep, or it still
// carries an SNMP answer from an earlier pass (management queries only).
bool has_chain(const Session& session, int n) {
  return session.host[n].alive == 1 || wants_management_queries(session, n);
}

// Everything the pass asks octet n, drawn on `console`: the identification
// steps, then the management and extended queries. Writes only octet n's
// host fields.
void run_chain(Session& session, Processes& processes, Console& console, int n) {
  session.host[n].timed_out = 0;
  session.host[n].not_asked.clear();
  if (session.host[n].alive == 1 && !identify(session, processes, console, n)) return;
  run_management_queries(session, processes, console, n);
}

// A console whose drawing goes nowhere, for a chain of a block whose screen
// nobody reads: only the colours are followed.
class UnkeptConsole final : public Console {
 public:
  UnkeptConsole() = default;
  UnkeptConsole(int foreground, int background) : foreground_(foreground), background_(background) {}
  void set_title(std::string_view) override {}
  void set_cursor_size(int) override {}
  void set_mouse_input(bool) override {}
  void clear_screen() override {}
  void move_cursor(int, int) override {}
  void set_color(int foreground, int background) override {
    apply_color(foreground_, background_, foreground, background);
  }
  void print_text(std::string_view) override {}
  void new_line() override {}
  void print_child_output(std::string_view) override {}
  bool shows_child_output() const override { return false; }
  bool drawing_kept() const override { return false; }
  void flush() override {}
  int cursor_row() const override { return 0; }
  int cursor_column() const override { return 0; }
  int foreground() const override { return foreground_; }
  int background() const override { return background_; }

 private:
  int foreground_ = kBlack;
  int background_ = kBlack;
};

// Whether identify() asks octet n's description: it answered the sweep and
// is no alien. Those walks start before any chain runs: the walks of the
// radios without an agent then wait out their time-outs together, whatever
// the threads, instead of a thread each.
bool asks_description(const Session& session, int n) {
  return session.host[n].alive == 1 && !is_alien(session, session.net_prefix + std::to_string(n));
}

void start_description(Session& session, int n, std::function<void()> answered) {
  session.snmp_walks->start(walk_request(session, session.net_prefix + std::to_string(n), SnmpQuery::kDescription),
                            std::move(answered));
}

// Up to `workers` octets asked at once, each on a recording console; the
// records are drawn on the real console in octet order, each as soon as
// every earlier octet is done, and the octet at the head is drawn while its
// tools run. The screen, the host table, the files and the command lines
// are those of the one-at-a-time pass. False, with nothing done, when the
// main thread's wake-up cannot be had.
bool run_chains_in_parallel(Session& session, Platform& platform, const std::vector<int>& octets, size_t workers) {
  Wakeup wakeup;
  if (!wakeup.ok()) return false;
  std::mutex mutex;  // guards the chains' `done`
  struct Chain {
    int octet = 0;
    std::unique_ptr<RecordingConsole> console;  // null: the chain draws on `unkept`
    UnkeptConsole unkept;
    bool done = false;
  };
  std::vector<Chain> chains;
  chains.reserve(octets.size());
  const bool shown = platform.console.shows_child_output();
  const bool kept = platform.console.drawing_kept();
  for (int n : octets) {
    Chain chain;
    chain.octet = n;
    chain.unkept = UnkeptConsole(platform.console.foreground(), platform.console.background());
    // Drawn on a console nobody reads (a report's block), a chain draws on
    // nothing, keeps nothing and wakes no one; its end still does.
    if (kept) {
      chain.console = std::make_unique<RecordingConsole>(
          platform.console.foreground(), platform.console.background(), [&wakeup] { wakeup.wake(); }, shown);
    }
    chains.push_back(std::move(chain));
  }

  // The chains start in octet order. The workers never take SIGWINCH: it
  // comes to the main thread and ends its wait, so that a resized window is
  // painted at once.
  auto chain_job = [&](size_t i) {
    Chain& chain = chains[i];
    run_chain(session, platform.processes, chain.console ? static_cast<Console&>(*chain.console) : chain.unkept,
              chain.octet);
    // Woken under the lock: a shared pool's job outlives nothing of this
    // frame, which goes as soon as the last chain is seen done, so nothing
    // here may be touched once `done` can be seen.
    std::lock_guard<std::mutex> lock(mutex);
    chains[i].done = true;
    wakeup.wake();
  };
  // A report's blocks give their chains to the one pool they share; the
  // console starts threads of its own. Either way every chain is done
  // before the replay below ends, so the jobs' references stay good.
  std::optional<WorkerPool> own;
  if (session.shared_pool != nullptr) {
    JobPool& pool = *session.shared_pool;
    // The walks' own thread gives chains to the pool: it must never run one
    // itself, so the pool needs a thread of its own first.
    const bool given_by_walks = session.snmp_walks != nullptr && pool.has_thread();
    for (size_t i = 0; i < chains.size(); ++i) {
      auto submit = [&pool, &chain_job, i] { pool.submit([&chain_job, i] { chain_job(i); }); };
      // Asked through the library, a chain whose description walk is out
      // holds no thread while it is: the walk's answer gives it to the pool.
      // The threads then run what can run, and a radio without an agent
      // waits out its time-out in the walks alone.
      if (given_by_walks && asks_description(session, chains[i].octet)) {
        start_description(session, chains[i].octet, submit);
      } else {
        submit();
      }
    }
  } else {
    if (session.snmp_walks != nullptr) {
      for (const Chain& chain : chains) {
        if (asks_description(session, chain.octet)) start_description(session, chain.octet, {});
      }
    }
    own.emplace(chains.size(), workers, chain_job);
    // Not one thread to be had: the main thread asks the octets itself.
    if (own->threads() == 0) own->wait();
  }

  for (Chain& chain : chains) {
    const std::string address = session.net_prefix + std::to_string(chain.octet);
    const bool identified = session.host[chain.octet].alive == 1;
    if (identified) session.progress->device_started(address);
    for (;;) {
      bool done = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        done = chain.done;
      }
      if (chain.console && chain.console->replay_new(platform.console)) platform.console.flush();
      if (done) break;
      // A signal (the window resized): the console paints what it calls for.
      if (!wakeup.wait()) platform.console.flush();
    }
    session.target_address = address;
    if (identified) session.progress->device_done(address);
  }
  return true;
}

}  // namespace

bool is_alien(const Session& session, const std::string& address) {
  for (int slot = 1; slot < kListSlots; ++slot) {
    const Text& entry = session.alien_list[slot];
    if (!entry.empty() && entry == address) return true;
  }
  return false;
}

Step run_identification(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_color(kYellow);
  console.write_stdout("Checking CPEs " + session.net_prefix + "x/24." + " CRTL-BREAK to abort.", true);
  console.write_stdout(std::string(50, '='), true);
  make_tmp(platform.files);

  // A tool the shell would take from the working folder runs only when no
  // other user could have changed it: else none is run, and that is said.
  bool tools_usable = true;
  for (const char* tool : {"snmpwalk", "starutil"}) {
    // Walks asked inside the process run no snmpwalk to be changed.
    if (session.snmp_walks != nullptr && std::string_view(tool) == "snmpwalk") continue;
    Result<void> usable = site_program_hazard(tool);
    if (usable) continue;
    tools_usable = false;
    const std::string line =
        std::string(tool) + " not run: " + usable.failure().sentence + "; no radio of the block was asked";
    session.skipped_inputs.push_back(line);
    hold_notice(platform, kLightRed, " " + line);
  }

  const int mode = session.operating_mode;
  if (tools_usable && mode >= kModeFirmware && mode <= kModeExtended) {
    std::vector<int> octets;
    for (int n = 1; n <= 254; ++n) {
      if (has_chain(session, n)) octets.push_back(n);
    }
    int jobs = std::max(session.jobs, 1);
    // As many at once as the limits leave room for: each takes a thread, a
    // process, a terminal and a few descriptors, and one that could not get
    // them would wait for another to end. A shared pool was sized so by the
    // report, once for all its blocks.
    if (session.shared_pool == nullptr && jobs > 1 && octets.size() > 1) {
      jobs = slots_within(read_resource_figures(), jobs);
    }
    size_t workers = std::min(octets.size(), static_cast<size_t>(jobs));
    if ((workers > 1 || (session.shared_pool != nullptr && !octets.empty())) &&
        run_chains_in_parallel(session, platform, octets, workers)) {
      // The records and the workers' arenas are freed: given back to the
      // system, not kept for a next pass.
      give_back_free_memory();
    } else {
      for (int n : octets) {
        const std::string address = session.net_prefix + std::to_string(n);
        session.target_address = address;
        const bool identified = session.host[n].alive == 1;
        if (identified) session.progress->device_started(address);
        run_chain(session, platform.processes, platform.console, n);
        if (identified) session.progress->device_done(address);
      }
    }
  }

  if (session.shared_pool != nullptr) {
    // Other blocks' tools are writing their answers there now: only this
    // block's go; the report clears the rest once every block is done.
    clean_tmp(platform.files, session.net_prefix);
  } else {
    clean_tmp(platform.files);
  }
  return Step::kRebuildTable;
}

}  // namespace vantrel
