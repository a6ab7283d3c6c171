#include "companion/companion.h"

#include <gtest/gtest.h>

#include "run/field_reader.h"

namespace vantrel::companion {
namespace {

TEST(CompanionArgs, AddressToldApartWhenMacOrPasswordVanished) {
  struct Case {
    std::vector<std::string> args;
    const char* mac;
    const char* address;
    const char* password;
    bool ok;
  } cases[] = {
      {{"000C421A2B3C", "192.0.2.7", "pw"}, "000C421A2B3C", "192.0.2.7", "pw", true},
      {{"192.0.2.7", "pw"}, "", "192.0.2.7", "pw", true},                      // empty MAC
      {{"000C421A2B3C", "192.0.2.7"}, "000C421A2B3C", "192.0.2.7", "", true},  // empty password
      {{"192.0.2.7", "10.0.0.1"}, "", "192.0.2.7", "10.0.0.1", true},          // password looks like one
      {{"192.0.2.7"}, "", "192.0.2.7", "", true},
      {{}, "", "", "", false},
      {{"mac", "../../etc/x", "pw"}, "mac", "../../etc/x", "pw", false},  // no path from a value
      {{"mac", "192.0.2.256"}, "mac", "192.0.2.256", "", false},
      {{"mac", "192.0.2"}, "mac", "192.0.2", "", false},
      {{"mac", "192.0.2.7.1"}, "mac", "192.0.2.7.1", "", false},
  };
  for (const Case& c : cases) {
    CompanionArgs a = parse_companion_args(c.args);
    std::string label = c.args.empty() ? "none" : c.args[0] + " " + std::to_string(c.args.size());
    EXPECT_EQ(a.ok, c.ok) << label;
    EXPECT_EQ(a.mac, c.mac) << label;
    EXPECT_EQ(a.address, c.address) << label;
    EXPECT_EQ(a.password, c.password) << label;
  }
}

// What the program writes must read back through the field reader as the
// two values (a double quote cannot be carried and becomes a single one).
TEST(CompanionResult, ReadsBackAsTwoFields) {
  struct Case {
    const char* mac;
    const char* name;
    const char* read_mac;
    const char* read_name;
  } cases[] = {
      {"000C421A2B3C", "tower-3", "000C421A2B3C", "tower-3"},
      {"", "", "", ""},
      {"00:0c:42:1a:2b:3c", "north, ap 7", "00:0c:42:1a:2b:3c", "north, ap 7"},
      {"m", " lead blank", "m", " lead blank"},
      {"m", "say \"hi\"", "m", "say 'hi'"},
      {"m", "\"quoted\"", "m", "'quoted'"},
      {"m", "line\r\nbreak\x1a", "m", "linebreak"},
      {"a;rm -rf x", "trailing  ", "a;rm -rf x", "trailing  "},
  };
  for (const Case& c : cases) {
    FieldReader reader = FieldReader::from_bytes(result_file_text(c.mac, c.name));
    EXPECT_EQ(reader.read_field(), c.read_mac) << c.name;
    EXPECT_EQ(reader.read_field(), c.read_name) << c.name;
  }
}

TEST(CompanionSnmp, ValueOfSnmpgetOutput) {
  struct Case {
    const char* output;
    const char* value;
  } cases[] = {
      {"\"tower-3\"\n", "tower-3"},
      {"\"a \\\"b\\\" \\\\c\"\n", "a \"b\" \\c"},
      {"\"\"\n", ""},
      {"tower-3\n", "tower-3"},
      {"No Such Object available on this agent at this OID\n", ""},
      {"No Such Instance currently exists at this OID\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(snmp_value(c.output), c.value) << c.output;
}

std::string own_mac(const std::string& device) { return device == "wlan0" ? "22:1d:ab:cb:94:9c" : ""; }

TEST(CompanionNeighbour, MacFromTheNeighbourTable) {
  const char* table =
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.0.2.20       0x1         0x2         02:00:0a:bc:00:14     *        eth0\n"
      "192.0.2.21       0x1         0x0         00:00:00:00:00:00     *        eth0\n"
      "192.0.2.22       0x1         0x2         22:1d:ab:cb:94:9c     *        wlan0\n"
      "192.0.2.2        0x1         0x6         02:00:00:00:00:02     *        eth0\n";
  struct Case {
    const char* address;
    const char* mac;
  } cases[] = {
      {"192.0.2.20", "02000ABC0014"},
      {"192.0.2.2", "020000000002"},  // not 192.0.2.20 or .21 by prefix
      {"192.0.2.21", ""},             // incomplete
      {"192.0.2.22", ""},             // our own interface's MAC (no ARP on it)
      {"192.0.2.99", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(neighbour_mac(table, c.address, own_mac), c.mac) << c.address;
}

}  // namespace
}  // namespace vantrel::companion
