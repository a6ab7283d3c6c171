#include "app/report.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "discovery/sweep.h"
#include "interrogation/cpe_list.h"
#include "interrogation/identification.h"
#include "run/data_files.h"
#include "run/field_reader.h"
#include "run/pass_start.h"
#include "app/run_loop.h"
#include "run/text.h"

namespace vantrel {

namespace {

// The rows of the pass that has just ended, as the table would show them.
void add_rows(const Session& session, const std::vector<int>& previous, bool had_previous,
              std::vector<ReportRow>& rows) {
  const CpeList& c = session.cpe;
  const int last = std::min<int>(session.alive_count, kHostSlots - 1);
  for (int r = 1; r <= last; ++r) {
    const size_t i = static_cast<size_t>(r);
    ReportRow row;
    row.prefix = session.net_prefix + "0/24";
    row.row = r;
    row.address = c.cpe_address[i];
    row.rtt_ms = c.cpe_rtt[i];
    row.mac = c.cpe_mac[i];
    row.hostname = c.cpe_hostname[i];
    row.quality = c.cpe_info4[i];
    row.signal = c.cpe_info5[i];
    row.noise = c.cpe_info6[i];
    row.db = c.cpe_apinfo4[i];
    row.rx = c.cpe_apinfo5[i];
    row.tx = c.cpe_apinfo6[i];
    row.firmware = c.cpe_firmware[i];
    row.build = c.cpe_build[i];
    row.hardware = c.cpe_hardware[i];
    row.snmp = c.cpe_snmp_ok[i] == 1;
    row.alien = is_alien(session, row.address);
    size_t dot = row.address.rfind('.');
    int octet = dot == std::string::npos ? 0 : std::atoi(row.address.c_str() + dot + 1);
    row.is_new = !had_previous || std::find(previous.begin(), previous.end(), octet) == previous.end();
    rows.push_back(std::move(row));
  }
}

}  // namespace

std::vector<int> read_alive_list(const std::string& path, bool* found) {
  std::vector<int> octets;
  FieldReader reader(path);
  *found = reader.is_open();
  while (reader.is_open() && !reader.at_end()) {
    std::string field = trim_blanks(reader.read_field());
    if (!field.empty()) octets.push_back(std::atoi(field.c_str()));
  }
  return octets;
}

std::vector<ReportRow> run_report_passes(const Options& options, Platform& platform, ReportProgress* progress) {
  std::vector<ReportRow> rows;
  const int passes = static_cast<int>(options.report_addresses.size());
  for (int pass = 0; pass < passes; ++pass) {
    if (progress != nullptr) progress->set_pass(pass + 1, passes);
    // Each block as a fresh start of the program would see it: nothing of
    // another block's devices carries over.
    auto session = std::make_unique<Session>();
    if (progress != nullptr) session->progress = progress;
    start_up(*session, platform);
    session->command_line = options.report_addresses[static_cast<size_t>(pass)];
    session->operating_mode = static_cast<int16_t>(options.report_mode);
    session->jobs = jobs_for(options);
    session->reset_for_pass_start();
    session->target_address = session->command_line;
    Step step = start_pass_at(*session, platform);
    // Read before the sweep writes the block's list anew.
    bool had_previous = false;
    std::vector<int> previous = read_alive_list(alive_list_path(session->net_prefix), &had_previous);
    while (step != Step::kRebuildTable && step != Step::kQuit) {
      step = run_step(step, *session, platform);
      platform.console.flush();
    }
    compact_cpe_list(*session);
    add_rows(*session, previous, had_previous, rows);
  }
  if (progress != nullptr) progress->end_progress();
  return rows;
}

int run_report(const Options& options, Platform& platform, std::FILE* out, std::FILE* err,
               ReportProgress* progress) {
  if (std::string reason = platform.echo.unavailable_reason(); !reason.empty()) {
    std::fprintf(err, "vantrel: No ping could be sent: %s\n", reason.c_str());
    return 1;
  }
  std::vector<ReportRow> rows = run_report_passes(options, platform, progress);
  std::string text = format_report(rows, options.report_format, isatty(fileno(out)) == 1);
  size_t written = std::fwrite(text.data(), 1, text.size(), out);
  if (written != text.size() || std::fflush(out) != 0) {
    std::fprintf(err, "vantrel: the report could not be written: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace vantrel
