#include "interrogation/cpe_list.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CpeList, RowsInOctetOrder) {
  Session s;
  s.net_prefix = "192.0.2.";
  for (int n : {200, 3, 7}) {
    s.host.host_alive[n] = 1;
    s.host.host_firmware[n] = "fw" + std::to_string(n);
    s.host.host_rtt[n] = static_cast<float>(n) / 10;
  }
  s.host.host_alive[9] = 0;
  s.host.host_firmware[9] = "not alive";
  s.host.host_mac[3] = "00 0D 4B 1A 2B 3C";
  s.host.host_mac[7] = "MULTIPLE";
  s.host.host_name[200] = "tower";
  s.host.host_apinfo6[200] = "60";
  s.cpe.cpe_selected[2] = 1;
  s.cpe.cpe_address[4] = "from before";  // above the new count: left alone

  compact_cpe_list(s);
  EXPECT_EQ(s.alive_count, 3);
  EXPECT_EQ(s.cpe.cpe_address[1], "192.0.2.3");
  EXPECT_EQ(s.cpe.cpe_address[2], "192.0.2.7");
  EXPECT_EQ(s.cpe.cpe_address[3], "192.0.2.200");
  EXPECT_EQ(s.cpe.cpe_firmware[3], "fw200");
  EXPECT_EQ(s.cpe.cpe_mac[1], "000D4B1A2B3C");
  EXPECT_EQ(s.cpe.cpe_mac[2], "MULTIPLE");
  EXPECT_FLOAT_EQ(s.cpe.cpe_rtt[2], 0.7f);
  EXPECT_EQ(s.cpe.cpe_hostname[3], "tower");
  EXPECT_EQ(s.cpe.cpe_apinfo6[3], "60");
  EXPECT_EQ(s.cpe.cpe_selected[2], 1);
  EXPECT_EQ(s.cpe.cpe_address[4], "from before");

  for (int n : {200, 3, 7}) s.host.host_alive[n] = 0;
  compact_cpe_list(s);
  EXPECT_EQ(s.alive_count, 0);
  EXPECT_EQ(s.cpe.cpe_address[1], "192.0.2.3");  // no row is written
}

}  // namespace
}  // namespace vantrel
