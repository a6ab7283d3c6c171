// The report mode: for each address the pass the console runs (settings,
// Alien list, sweep, identification and the queries of the mode), on a
// platform whose screen is shown nowhere and where no operator answers, then
// the CPE list on standard output.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "app/options.h"
#include "app/report_format.h"
#include "app/report_progress.h"

namespace vantrel {

// Runs one pass per address, each as a fresh start of the program would,
// and returns every block's rows in address order; `progress`, when given,
// follows the passes.
std::vector<ReportRow> run_report_passes(const Options& options, Platform& platform,
                                         ReportProgress* progress = nullptr);

// The octets an alive-list file names; `found` says whether it could be read.
std::vector<int> read_alive_list(const std::string& path, bool* found);

// The whole report: passes, then the rows on `out` in the asked format.
// Returns the exit status: 0 when every pass ran; 1, with the reason on
// `err`, when no ping can be sent or the report cannot be written.
int run_report(const Options& options, Platform& platform, std::FILE* out, std::FILE* err,
               ReportProgress* progress = nullptr);

}  // namespace vantrel
