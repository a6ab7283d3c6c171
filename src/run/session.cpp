#include "run/session.h"

#include <algorithm>

namespace vantrel {

namespace {
template <typename Array>
void clear(Array& a) {
  std::fill(a.begin(), a.end(), typename Array::value_type{});
}
}  // namespace

Session::Session() {
  paging.page_first_row[1] = 1;
  paging.page_last_row[1] = static_cast<int16_t>(paging.page_first_row[1] + paging.page_step);
}

void Session::reset_for_pass_start() {
  clear(host.host_alive);
  clear(host.host_rtt);
  clear(host.host_snmp_ok);
  clear(host.host_sysdescr);
  clear(host.host_firmware);
  clear(host.host_build);
  clear(host.host_hardware);
  clear(host.host_mac);
  clear(host.host_card_count);
  clear(host.host_info4);
  clear(host.host_info5);
  clear(host.host_info6);
  clear(host.host_timed_out);
  clear(host.host_not_asked);
  clear(alien_list);
  alien_count = 0;
  clear(firmware_files);
  clear(cbq_files);
  clear(cpe.cpe_address);
  clear(cpe.cpe_selected);
  clear(cpe.cpe_firmware);
  clear(cpe.cpe_build);
  clear(cpe.cpe_hardware);
  clear(cpe.cpe_mac);
  clear(cpe.cpe_info4);
  clear(cpe.cpe_info5);
  clear(cpe.cpe_info6);
  clear(cpe.cpe_rtt);
  net_prefix.clear();
  alive_count = 0;
}

void Session::reset_for_sweep_start() {
  clear(cpe.cpe_selected);
  clear(host.host_send_error);
  alive_count = 0;
}

void Session::reset_for_rescan() {
  clear(host.host_alive);
  clear(host.host_rtt);
}

}  // namespace vantrel
