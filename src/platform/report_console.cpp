#include "platform/report_console.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/child_groups.h"
#include "platform/temp_files.h"

namespace vantrel {

namespace {

extern "C" void on_report_break(int) {
  end_child_groups();
  remove_temp_files_now();
  _exit(130);
}

extern "C" void on_report_end(int signal_number) {
  end_child_groups();
  remove_temp_files_now();
  // SA_RESETHAND has put the default action back; it runs on return.
  raise(signal_number);
}

}  // namespace

void end_children_on_signals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = on_report_break;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = on_report_end;
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
}

namespace {

constexpr int kProbes = 254;
constexpr int kBarWidth = 30;

bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

std::string bar(int done, int total) {
  int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
  if (filled > kBarWidth) filled = kBarWidth;
  return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), '.') +
         "]";
}

}  // namespace

void ReportConsole::move_cursor(int row, int column) {
  if (row >= 1 && row <= kScreenRows) row_ = row;
  if (column >= 1 && column <= kScreenColumns) column_ = column;
}

void ReportConsole::print_text(std::string_view text) {
  follow(text);
  column_ = std::min<int>(kScreenColumns, column_ + static_cast<int>(text.size()));
}

void ReportConsole::new_line() {
  if (row_ < kScreenRows) ++row_;
  column_ = 1;
}

void ReportConsole::set_color(int foreground, int background) {
  if (foreground >= 0 && foreground <= 15) fg_ = foreground;
  if (background >= 0 && background <= 15) bg_ = background;
}

void ReportConsole::follow(std::string_view text) {
  Phase before = phase_;
  int probes = probes_, device = device_;
  if (starts_with(text, "Scanning ")) {
    size_t end = text.find("x/24");
    prefix_ = std::string(text.substr(9, end == std::string_view::npos ? 0 : end - 9));
    phase_ = Phase::kSweep;
    probes_ = alive_ = device_ = 0;
    address_.clear();
  } else if (phase_ == Phase::kSweep && text == ".") {
    ++probes_;
  } else if (phase_ == Phase::kSweep && starts_with(text, " Found")) {
    alive_ = std::atoi(std::string(text.substr(6)).c_str());
    phase_ = Phase::kSwept;
  } else if (starts_with(text, "Checking CPEs ")) {
    phase_ = Phase::kIdentify;
  } else if (phase_ == Phase::kIdentify && !prefix_.empty() && starts_with(text, prefix_) &&
             text.find(' ') == std::string_view::npos) {
    ++device_;
    address_ = std::string(text);
  }
  if (phase_ != before || probes_ != probes || device_ != device) show();
}

void ReportConsole::show_blocks_done(int done, int blocks) {
  blocks_line_ = "vantrel: " + std::to_string(blocks) + " blocks side by side: " + bar(done, blocks) + " " +
                 std::to_string(done) + "/" + std::to_string(blocks) + " done";
  show();
}

std::string ReportConsole::progress_line() const {
  if (!blocks_line_.empty()) return blocks_line_;
  std::string line = "vantrel: ";
  if (passes_ > 1) line += "pass " + std::to_string(pass_) + " of " + std::to_string(passes_) + ": ";
  line += prefix_ + "0/24 ";
  switch (phase_) {
    case Phase::kNone: return "";
    case Phase::kSweep:
      line += bar(probes_, kProbes) + " pinging " + std::to_string(probes_) + "/" + std::to_string(kProbes);
      break;
    case Phase::kSwept:
    case Phase::kIdentify:
      line += bar(device_, alive_) + " asking " + std::to_string(device_) + "/" + std::to_string(alive_);
      if (!address_.empty()) line += " " + address_;
      break;
  }
  return line;
}

void ReportConsole::show() {
  if (progress_ == nullptr) return;
  std::string line = progress_line();
  if (line == shown_) return;
  shown_ = line;
  // The address comes from the operator's command line: only printable
  // characters reach the terminal.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127) c = '?';
  }
  std::fprintf(progress_, "\r%s\033[K", line.c_str());
  std::fflush(progress_);
}

void ReportConsole::end_progress() {
  if (progress_ == nullptr || shown_.empty()) return;
  std::fputs("\r\033[K", progress_);
  std::fflush(progress_);
  shown_.clear();
}

}  // namespace vantrel
