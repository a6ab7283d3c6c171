#include "interrogation/cpe_list.h"

#include <algorithm>

namespace vantrel {

void compact_cpe_list(Session& session) {
  const HostTable& h = session.host;
  CpeList& c = session.cpe;
  int16_t count = 0;
  for (int n = 1; n <= 255; ++n) {
    if (h.host_alive[n] != 1) continue;
    int r = ++count;
    c.cpe_address[r] = session.net_prefix + std::to_string(n);
    c.cpe_firmware[r] = h.host_firmware[n];
    c.cpe_build[r] = h.host_build[n];
    c.cpe_hardware[r] = h.host_hardware[n];
    c.cpe_snmp_ok[r] = h.host_snmp_ok[n];
    std::string mac = h.host_mac[n];
    mac.erase(std::remove(mac.begin(), mac.end(), ' '), mac.end());
    c.cpe_mac[r] = mac;
    c.cpe_info4[r] = h.host_info4[n];
    c.cpe_info5[r] = h.host_info5[n];
    c.cpe_info6[r] = h.host_info6[n];
    c.cpe_rtt[r] = h.host_rtt[n];
    c.cpe_hostname[r] = h.host_name[n];
    c.cpe_apinfo4[r] = h.host_apinfo4[n];
    c.cpe_apinfo5[r] = h.host_apinfo5[n];
    c.cpe_apinfo6[r] = h.host_apinfo6[n];
    c.cpe_timed_out[r] = h.host_timed_out[n];
    c.cpe_not_asked[r] = h.host_not_asked[n];
  }
  session.alive_count = count;
}

}  // namespace vantrel
