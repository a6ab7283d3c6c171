// The report mode's progress line on standard error (a terminal): which
// pass, the sweep's probes, then the devices asked, as the pass tells them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "run/progress.h"

namespace vantrel {

class ReportProgress final : public PassProgress {
 public:
  // stream: where the progress line goes, or nullptr for none.
  explicit ReportProgress(std::FILE* stream) : stream_(stream) {}
  ~ReportProgress() override { end_progress(); }
  ReportProgress(const ReportProgress&) = delete;
  ReportProgress& operator=(const ReportProgress&) = delete;

  // Which pass of how many the next events belong to.
  void set_pass(int pass, int passes) {
    pass_ = pass;
    passes_ = passes;
  }
  // Clears the progress line.
  void end_progress();
  // With blocks asked side by side, whose passes tell nobody: the progress
  // line tells how many of them are done. Calls are not made at once.
  void show_blocks_done(int done, int blocks);

  void sweep_started(std::string_view net_prefix) override;
  void probe_sent() override;
  void swept(int alive) override;
  void device_started(std::string_view address) override;

  // The progress line as it stands ("" before any sweep).
  std::string progress_line() const;

 private:
  enum class Phase { kNone, kSweep, kSwept, kIdentify };
  void show();

  std::FILE* stream_;
  int pass_ = 1, passes_ = 1;
  Phase phase_ = Phase::kNone;
  std::string prefix_;   // "192.0.2."
  int probes_ = 0;       // workers started
  int alive_ = 0;        // hosts that answered
  int device_ = 0;       // devices asked so far
  std::string address_;  // the device being asked
  std::string shown_;
  std::string blocks_line_;  // set by show_blocks_done
};

}  // namespace vantrel
