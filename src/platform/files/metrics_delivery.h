// Handing one site's metrics from the report service's own folder to
// node_exporter's textfile folder, as root, whoever owns either folder:
// the copy is root's (0644), made beside its final name and renamed over
// it, and neither folder's owner can turn the step against another file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace vantrel {

struct MetricsDelivery {
  std::string from_folder;  // the service's metrics folder (/var/lib/vantrel/metrics)
  std::string to_folder;    // the textfile folder (/var/lib/prometheus/node-exporter)
  std::string site;         // SITE: reads SITE.prom, installs vantrel-SITE.prom
  uid_t service_uid = 0;    // who may own SITE.prom besides root
  size_t max_bytes = 64u << 20;
};

enum class Delivered {
  kInstalled,         // vantrel-SITE.prom replaced by this run's metrics
  kNothingWritten,    // the run left no SITE.prom: the installed file is left as it was
  kNoTextfileFolder,  // no textfile folder (node_exporter not installed): nothing to do
};

// A site name the service and the files accept: [A-Za-z0-9_.-]{1,64}, not
// "." or "..".
bool valid_site_name(const std::string& site);

// Opens the folder `path` (absolute) one name at a time: a link is followed
// only when root owns it, so nobody else can point the path elsewhere.
// Returns the descriptor, or -1 with *error saying why (errno ENOENT when
// a part of it is not there).
int open_folder_root_links(const std::string& path, std::string* error);

struct Delivery {
  Delivered result = Delivered::kNothingWritten;
  size_t dropped = 0;  // the lines left out
};

// Delivers the site's metrics. Only the lines of vantrel's own series and
// the closing "# EOF" are copied; `dropped` counts the others. A failure,
// saying why, when the file or a folder is refused or the copy cannot be
// made (the installed file is then left as it was).
Result<Delivery> deliver_metrics(const MetricsDelivery& what);

}  // namespace vantrel
