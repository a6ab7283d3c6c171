// Test stand-ins for the platform seams: a scripted echo, a process runner
// that logs command lines (and may act like the tool), an instant clock, and
// a temporary working directory.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/real_files.h"
#include "platform/platform.h"
#include "platform/snmp/snmp_walks.h"
#include "run/progress.h"
#include "support/memory_console.h"
#include "support/memory_files.h"

namespace vantrel::testing {

// Replies by dotted address; every other address times out. The sweep's
// side runs on a clock of its own that stands still until the sweep waits:
// a wait ends at once, at the first answer due by then or at its end, so a
// whole sweep takes no time.
class FakeEcho : public Echo {
 public:
  void answer(const std::string& dotted, double rtt_ms, int status = 0);
  EchoReply send_echo(uint32_t address, std::string_view payload, int timeout_ms) override;
  std::string unavailable_reason() override { return unavailable_; }
  uint32_t lookup_host(const std::string& name) override;
  std::vector<std::string> sent() const;
  // When each request of sent() went, on the echo clock.
  std::vector<double> sent_at() const;

  double echo_now_ms() override;
  uint32_t echo_random() override;
  int send_request(uint32_t address, uint16_t* id, uint16_t sequence, std::string_view payload,
                   double* sent_at_ms) override;
  bool next_answer(double until_ms, EchoAnswer* answer) override;
  // Puts an answer on the wire, due at `answer.at_ms`.
  void deliver(const EchoAnswer& answer);

  std::string unavailable_;
  std::map<std::string, uint32_t> hosts;  // name lookups
  // Requests to addresses beginning with one of these texts ("10.99.0.")
  // cannot be sent: they fail with that errno (ENETUNREACH: no route).
  std::map<std::string, int> unsent;

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, EchoReply> replies_;
  std::vector<std::string> sent_;
  std::vector<double> sent_at_;
  double now_ms_ = 0;
  uint32_t random_ = 0x2545f491;
  std::multimap<double, EchoAnswer> wire_;  // answers by when they are due
};

// Logs every command line. `on_run`, when set, plays the tool: it gets the
// command line and may write the files the tool would write. `terminal_output`,
// when set, gives what the tool writes on its terminal, drawn on the console
// run_and_wait is given. Calls from several threads at once are logged whole
// (in the order they came); `on_run` and `terminal_output` then run at once
// too.
class FakeProcesses : public Processes {
 public:
  // Answers `status`, or what status_of gives for the command line when set.
  int run_and_wait(const std::string& command_line, Console& console) override;
  void launch(const std::string& command_line) override;

  std::vector<std::string> waited;    // run_and_wait, in order
  std::vector<std::string> launched;  // launch, in order
  std::vector<std::string> all;       // both, in order, launched ones prefixed "&"
  std::function<void(const std::string&)> on_run;
  int status = 0;
  std::function<int(const std::string&)> status_of;
  std::function<std::string(const std::string&)> terminal_output;

 private:
  std::mutex mutex_;
};

// Time moves only through pauses; random_int always answers `next_random`
// (clamped into range).
class InstantClock : public Clock {
 public:
  double now_seconds() override;
  void pause_ms(int ms) override;
  int random_int(int lo, int hi) override;

  double now = 1000.0;
  std::vector<int> pauses;
  int next_random = 1;
  std::mutex mutex;
};

// A fresh temporary directory made the working directory for the test's
// lifetime.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  const std::string& path() const { return path_; }
  void write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;
  bool exists(const std::string& relative) const;
  void make_dir(const std::string& relative) const;

 private:
  std::string path_;
  std::string previous_;
};

// Everything a flow test needs, wired together.
// Every event a pass tells its progress listener, as one text each.
struct ProgressLog : PassProgress {
  void sweep_started(std::string_view net_prefix) override { events.push_back("sweep " + std::string(net_prefix)); }
  void probe_sent() override { events.push_back("probe"); }
  void swept(int alive) override { events.push_back("swept " + std::to_string(alive)); }
  void device_started(std::string_view address) override { events.push_back("start " + std::string(address)); }
  void device_done(std::string_view address) override { events.push_back("done " + std::string(address)); }
  std::vector<std::string> events;
};

struct TestPlatform {
  MemoryConsole console;
  FakeEcho echo;
  FakeProcesses processes;
  InstantClock clock;
  RealFiles files;
  Platform platform{console, console, echo, processes, clock, files};
};

// The same with the site's files in memory: for the tests of what a step
// does with files, not of the files themselves.
struct MemoryTestPlatform {
  MemoryConsole console;
  FakeEcho echo;
  FakeProcesses processes;
  InstantClock clock;
  MemoryFiles files;
  Platform platform{console, console, echo, processes, clock, files};
};

// SNMP walks answered from a table by address and OID; a walk of anything
// else gets `otherwise` (no text: what snmpwalk prints of a radio without
// an agent). Every start() and walk() is
// recorded as "ADDRESS OID", in the order they came, from any thread.
class FakeSnmpWalks : public SnmpWalks {
 public:
  // Answered at once: `answered` is called before start() returns.
  void start(const SnmpWalkRequest& request, std::function<void()> answered) override;
  SnmpWalkAnswer walk(const SnmpWalkRequest& request) override;

  // The answer of the walk of `oid` of `address`.
  void answer(const std::string& address, const std::string& oid, SnmpWalkAnswer answer);
  std::vector<std::string> started() const;
  std::vector<std::string> walked() const;
  // Every request walk() was given, in order.
  std::vector<SnmpWalkRequest> requests() const;
  // Called by walk() before it answers, from the caller's thread.
  std::function<void(const SnmpWalkRequest&)> on_walk;
  SnmpWalkAnswer otherwise;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, SnmpWalkAnswer> answers_;
  std::vector<std::string> started_;
  std::vector<std::string> walked_;
  std::vector<SnmpWalkRequest> requests_;
};

// "a,b" -> {"a","b"}: splits a whole file into CR LF lines (the last
// unterminated part included only when not empty).
std::vector<std::string> crlf_lines(const std::string& bytes);

}  // namespace vantrel::testing
