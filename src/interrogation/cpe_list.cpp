#include "interrogation/cpe_list.h"

#include <algorithm>

namespace vantrel {

void compact_cpe_list(Session& session) {
  const HostTable& h = session.host;
  CpeList& c = session.cpe;
  int16_t count = 0;
  for (int n = 1; n <= 255; ++n) {
    if (h[n].alive != 1) continue;
    int r = ++count;
    CpeRow& row = c[r];
    static_cast<Radio&>(row) = h[n];
    row.address = session.net_prefix + std::to_string(n);
    row.mac.erase(std::remove(row.mac.begin(), row.mac.end(), ' '), row.mac.end());
  }
  session.alive_count = count;
}

}  // namespace vantrel
