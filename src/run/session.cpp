#include "run/session.h"

#include <algorithm>

namespace vantrel {

namespace {
template <typename Array>
void clear(Array& a) {
  std::fill(a.begin(), a.end(), typename Array::value_type{});
}
}  // namespace

void Radio::clear_for_pass() {
  const int saved_send_error = send_error;
  Text saved_db = std::move(db), saved_rx = std::move(rx), saved_tx = std::move(tx);
  Text saved_name = std::move(name);
  *this = Radio{};
  send_error = saved_send_error;
  db = std::move(saved_db);
  rx = std::move(saved_rx);
  tx = std::move(saved_tx);
  name = std::move(saved_name);
}

void Radio::clear_for_rescan() {
  alive = 0;
  rtt = 0;
}

void Radio::clear_for_sweep() { send_error = 0; }

void CpeRow::clear_for_pass() {
  address.clear();
  selected = 0;
  firmware.clear();
  build.clear();
  hardware.clear();
  mac.clear();
  quality.clear();
  signal.clear();
  noise.clear();
  rtt = 0;
}

void CpeRow::clear_for_sweep() { selected = 0; }

Session::Session() {
  paging.page_first_row[1] = 1;
  paging.page_last_row[1] = static_cast<int16_t>(paging.page_first_row[1] + paging.page_step);
}

void Session::reset_for_pass_start() {
  for (Radio& r : host.radios) r.clear_for_pass();
  for (CpeRow& r : cpe.rows) r.clear_for_pass();
  clear(alien_list);
  alien_count = 0;
  clear(firmware_files);
  clear(cbq_files);
  net_prefix.clear();
  alive_count = 0;
}

void Session::reset_for_sweep_start() {
  for (CpeRow& r : cpe.rows) r.clear_for_sweep();
  for (Radio& r : host.radios) r.clear_for_sweep();
  alive_count = 0;
}

void Session::reset_for_rescan() {
  for (Radio& r : host.radios) r.clear_for_rescan();
}

}  // namespace vantrel
