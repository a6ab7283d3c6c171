#include "app/report_progress.h"

namespace vantrel {

namespace {

constexpr int kProbes = 254;
constexpr int kBarWidth = 30;

std::string bar(int done, int total) {
  int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
  if (filled > kBarWidth) filled = kBarWidth;
  return "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
}

}  // namespace

void ReportProgress::show_blocks_done(int done, int blocks) {
  blocks_line_ = "vantrel: " + std::to_string(blocks) + " blocks side by side: " + bar(done, blocks) + " " +
                 std::to_string(done) + "/" + std::to_string(blocks) + " done";
  show();
}

void ReportProgress::sweep_started(std::string_view net_prefix) {
  prefix_ = std::string(net_prefix);
  phase_ = Phase::kSweep;
  probes_ = alive_ = device_ = 0;
  address_.clear();
  show();
}

void ReportProgress::probe_sent() {
  if (phase_ != Phase::kSweep) return;
  ++probes_;
  show();
}

void ReportProgress::swept(int alive) {
  if (phase_ != Phase::kSweep) return;
  alive_ = alive;
  phase_ = Phase::kSwept;
  show();
}

void ReportProgress::device_started(std::string_view address) {
  if (phase_ == Phase::kNone) return;
  phase_ = Phase::kIdentify;
  ++device_;
  address_ = std::string(address);
  show();
}

std::string ReportProgress::progress_line() const {
  if (!blocks_line_.empty()) return blocks_line_;
  std::string line = "vantrel: ";
  if (passes_ > 1) line += "pass " + std::to_string(pass_) + " of " + std::to_string(passes_) + ": ";
  line += prefix_ + "0/24 ";
  switch (phase_) {
    case Phase::kNone:
      return "";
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

void ReportProgress::show() {
  if (stream_ == nullptr) return;
  std::string line = progress_line();
  if (line == shown_) return;
  shown_ = line;
  // The address comes from the operator's command line: only printable
  // characters reach the terminal.
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127) c = '?';
  }
  std::fprintf(stream_, "\r%s\033[K", line.c_str());
  std::fflush(stream_);
}

void ReportProgress::end_progress() {
  if (stream_ == nullptr || shown_.empty()) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  shown_.clear();
}

}  // namespace vantrel
