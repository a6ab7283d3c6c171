/*
 * Checks how compact_cpe_list packs the sparse host table, indexed by last octet, into consecutive
 * rows for the living hosts, and what it leaves alone in the list.
 */
#include "interrogation/cpe_list.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CpeList, RowsInOctetOrder) {
  Session s;
  s.net_prefix = "192.0.2.";
  // Filled out of order on purpose: octets 3, 7 and 200 must still land in rows 1, 2 and 3.
  for (int n : {200, 3, 7}) {
    s.host[n].alive = 1;
    s.host[n].firmware = "fw" + std::to_string(n);
    s.host[n].rtt = static_cast<float>(n) / 10;
  }
  s.host[9].alive = 0;
  s.host[9].firmware = "not alive";
  s.host[3].mac = "00 0D 4B 1A 2B 3C";
  s.host[7].mac = "MULTIPLE";
  s.host[200].name = "tower";
  s.host[200].tx = "60";
  // The selection belongs to the row, not the host: it survives octet 7 being copied into row 2.
  s.cpe[2].selected = 1;
  s.cpe[4].address = "from before";  // above the new count: left alone

  compact_cpe_list(s);
  EXPECT_EQ(s.alive_count, 3);
  EXPECT_EQ(s.cpe[1].address, "192.0.2.3");
  EXPECT_EQ(s.cpe[2].address, "192.0.2.7");
  EXPECT_EQ(s.cpe[3].address, "192.0.2.200");
  EXPECT_EQ(s.cpe[3].firmware, "fw200");
  EXPECT_EQ(s.cpe[1].mac, "000D4B1A2B3C");
  EXPECT_EQ(s.cpe[2].mac, "MULTIPLE");
  EXPECT_FLOAT_EQ(s.cpe[2].rtt, 0.7f);
  EXPECT_EQ(s.cpe[3].name, "tower");
  EXPECT_EQ(s.cpe[3].tx, "60");
  EXPECT_EQ(s.cpe[2].selected, 1);
  EXPECT_EQ(s.cpe[4].address, "from before");

  for (int n : {200, 3, 7}) s.host[n].alive = 0;
  compact_cpe_list(s);
  EXPECT_EQ(s.alive_count, 0);
  EXPECT_EQ(s.cpe[1].address, "192.0.2.3");  // no row is written
}

}  // namespace
}  // namespace vantrel
