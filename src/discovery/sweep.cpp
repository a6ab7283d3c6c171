#include "discovery/sweep.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "discovery/echo_probe.h"
#include "run/data_files.h"
#include "run/text.h"
#include "screen/wrap_words.h"

namespace vantrel {

namespace {

constexpr int kFirstOctet = 1;
constexpr int kLastOctet = 254;
constexpr int kMarkerEvery = 32;
constexpr int kProgressRow = 3;

// The sweep's progress line on the console, drawn from the sweep's events,
// which it passes on to the session's listener.
class ProgressLine : public PassProgress {
 public:
  ProgressLine(Platform& platform, PassProgress& listener) : platform_(platform), listener_(listener) {}

  void probe_sent() override {
    Console& console = platform_.console;
    ++octet_;
    console.write_stdout(".");
    listener_.probe_sent();
    if (octet_ % kMarkerEvery == 0) {
      console.write_stdout(" >" + right_align(number_text(octet_), 4) + std::string(31, ' '));
      console.set_color(platform_.clock.random_int(1, 7), kKeep);
      console.move_cursor(kProgressRow, 1);
    }
    console.flush();
  }

  // n counts the probes still waiting and the sweep itself, as the threads
  // of the program would.
  void sweep_waiting(int results) override {
    Console& console = platform_.console;
    if (!waiting_) console.write_stdout(std::string(9, ' '), true);
    waiting_ = true;
    console.set_color(kLightCyan);
    console.move_cursor(kProgressRow, 1);
    console.write_stdout(" Waiting for" + number_text(results) + " results...      ");
    console.set_color(kLightGrey);
    console.flush();
    listener_.sweep_waiting(results);
  }

 private:
  Platform& platform_;
  PassProgress& listener_;
  int octet_ = 0;
  bool waiting_ = false;
};

// The results screen's notice that no echo could be sent at all. It stays
// until the operator has read it: the table that follows would be empty.
void show_unavailable(Platform& platform, const std::string& reason) {
  Console& console = platform.console;
  console.set_color(kLightRed);
  // Each line starts with one blank, within 113 columns.
  std::vector<std::string> lines =
      wrap_words("No ping could be sent: " + reason + " Any Key to Continue...", kScreenColumns - 3);
  for (size_t i = 0; i < lines.size(); ++i) {
    console.write_stdout(" " + lines[i], i + 1 < lines.size());
  }
  notice_drawn(console, platform.input);
  if (platform.input.attended()) wait_key_or_click(platform.input);
  console.new_line();
  console.set_color(kLightGrey);
}

}  // namespace

std::string alive_list_path(const std::string& net_prefix) {
  return std::string(kNetworkFolder) + "/" + net_prefix + "txt";
}

Step run_sweep(Session& session, Platform& platform) {
  Console& console = platform.console;
  Clock& clock = platform.clock;
  const std::string blanks45(45, ' ');
  const std::string blanks47(47, ' ');

  session.reset_for_sweep_start();
  console.clear_screen();
  console.print_text("Scanning " + session.net_prefix + "x/24 to find 'alive' hosts.");
  console.new_line();
  console.print_text(std::string(51, '='));
  console.new_line();
  console.flush();
  session.progress->sweep_started(session.net_prefix);

  // Asked before any worker runs: a failure to ping is shown, not taken for
  // an empty block.
  const std::string unavailable = platform.echo.unavailable_reason();

  const double scan_start_time = clock.now_seconds();
  ProgressLine line(platform, *session.progress);
  std::vector<SweepBlock> blocks = {SweepBlock{session.net_prefix, &session.host, &line}};
  sweep_blocks(platform.echo, blocks);

  console.set_color(kLightGrey);
  console.move_cursor(kProgressRow, 1);
  console.write_stdout(blanks47, true);
  console.write_stdout("Scan Results..." + blanks47, true);
  console.write_stdout("---------------", true);
  if (!unavailable.empty()) show_unavailable(platform, unavailable);

  std::string refused;
  const bool saved = end_sweep(session, &refused);
  int shown = 0;
  for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
    if (session.host[octet].alive != 1) continue;
    ++shown;
    console.write_stdout(right_align(number_text(shown), 4) + "    " + session.net_prefix + std::to_string(octet) +
                             " = " + number_text(session.host[octet].rtt) + " ms" + blanks45,
                         true);
  }
  double elapsed = clock.now_seconds() - scan_start_time;
  console.write_stdout(" Found" + number_text(session.alive_count) + " Alive hosts, in" +
                           number_text(elapsed, kDoubleDigits).substr(0, 4) + " seconds...",
                       true);
  console.write_stdout(blanks47, true);
  console.flush();

  if (!saved) {
    // The table is drawn over it soon: the notice waits to be read.
    hold_notice(platform, kLightRed, " " + alive_list_path(session.net_prefix) + " not saved: " + refused);
  }
  return Step::kIdentify;
}

bool end_sweep(Session& session, std::string* reason) {
  for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
    if (session.host[octet].rtt > 0) {
      ++session.alive_count;
      session.host[octet].alive = 1;
    }
  }
  session.progress->swept(session.alive_count);
  session.alive_list_error.clear();
  // An alive list that could not be read is kept as it is.
  if (session.keep_alive_list) return true;
  std::string alive_list;
  for (int octet = kFirstOctet; octet <= kLastOctet; ++octet) {
    if (session.host[octet].alive == 1) alive_list.append(" ").append(std::to_string(octet)).append("\r\n");
  }
  Result<void> saved = replace_file(alive_list_path(session.net_prefix), alive_list);
  if (saved) return true;
  const int err = saved.failure().error;
  // No network/ at all is no site: the report warns of that once.
  if (err != ENOENT) session.alive_list_error = saved.failure().sentence;
  if (err == EPERM || err == EINVAL) {
    *reason = saved.failure().sentence;
    return false;
  }
  return true;
}

}  // namespace vantrel
