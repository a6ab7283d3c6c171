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
    c[r].address = session.net_prefix + std::to_string(n);
    c[r].firmware = h[n].firmware;
    c[r].build = h[n].build;
    c[r].hardware = h[n].hardware;
    c[r].snmp_ok = h[n].snmp_ok;
    std::string mac = h[n].mac;
    mac.erase(std::remove(mac.begin(), mac.end(), ' '), mac.end());
    c[r].mac = mac;
    c[r].quality = h[n].quality;
    c[r].signal = h[n].signal;
    c[r].noise = h[n].noise;
    c[r].rtt = h[n].rtt;
    c[r].name = h[n].name;
    c[r].db = h[n].db;
    c[r].rx = h[n].rx;
    c[r].tx = h[n].tx;
    c[r].timed_out = h[n].timed_out;
    c[r].not_asked = h[n].not_asked;
  }
  session.alive_count = count;
}

}  // namespace vantrel
