// vantrel-deliver-metrics [--from DIR] [--to DIR] [--user NAME] SITE
// The root step of vantrel-report@SITE.service (ExecStopPost=+): installs
// the metrics the run left in DIR (/var/lib/vantrel/metrics/SITE.prom) as
// the root-owned, 0644 vantrel-SITE.prom in node_exporter's textfile folder
// (/var/lib/prometheus/node-exporter), atomically. Statuses: 0 installed,
// or nothing to install (said on stdout); 1 refused or failed (said on
// stderr); 2 a bad command line.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/metrics_delivery.h"
#include "platform/files/safe_files.h"

namespace {

constexpr const char* kProgram = "vantrel-deliver-metrics";

int usage() {
  std::fprintf(stderr, "Usage: %s [--from DIR] [--to DIR] [--user NAME] SITE\n", kProgram);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vantrel::MetricsDelivery what;
  what.from_folder = "/var/lib/vantrel/metrics";
  what.to_folder = "/var/lib/prometheus/node-exporter";
  std::string user = "vantrel";
  std::vector<std::string> sites;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--from" || a == "--to" || a == "--user") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (a == "--from") what.from_folder = value;
      if (a == "--to") what.to_folder = value;
      if (a == "--user") user = value;
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else {
      sites.push_back(a);
    }
  }
  if (sites.size() != 1) return usage();
  what.site = sites[0];
  if (!vantrel::valid_site_name(what.site)) {
    std::fprintf(stderr, "%s: the site name must be 1 to 64 of A-Z a-z 0-9 _ . -\n", kProgram);
    return 2;
  }
  const std::optional<uid_t> uid = vantrel::user_id(user);
  if (!uid) {
    std::fprintf(stderr, "%s: no user %s\n", kProgram, user.c_str());
    return 1;
  }
  what.service_uid = *uid;

  const vantrel::Result<vantrel::Delivery> delivered = vantrel::deliver_metrics(what);
  if (!delivered) {
    std::fprintf(stderr, "%s: %s; vantrel-%s.prom is left as it was\n", kProgram, delivered.failure().sentence.c_str(),
                 what.site.c_str());
    return 1;
  }
  const size_t dropped = delivered->dropped;
  switch (delivered->result) {
    case vantrel::Delivered::kInstalled:
      if (dropped > 0) {
        std::fprintf(stderr, "%s: %zu line(s) of %s/%s.prom that are not vantrel's series were left out\n", kProgram,
                     dropped, what.from_folder.c_str(), what.site.c_str());
      }
      break;
    case vantrel::Delivered::kNothingWritten:
      std::printf(
          "%s: the run of %s wrote no metrics; %s/vantrel-%s.prom is left as it was,"
          " its time stamps growing old\n",
          kProgram, what.site.c_str(), what.to_folder.c_str(), what.site.c_str());
      break;
    case vantrel::Delivered::kNoTextfileFolder:
      std::printf(
          "%s: no textfile folder %s (is prometheus-node-exporter installed?);"
          " the metrics stay in %s/%s.prom\n",
          kProgram, what.to_folder.c_str(), what.from_folder.c_str(), what.site.c_str());
      break;
  }
  return 0;
}
