// vuvaravozid.exe: fetches a device's MAC address and host name and leaves
// them in tmp/ + address + ".name.txt" for the batch menu's Fetch host names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::companion {

// The command line is MAC, address, password; an empty MAC or password is
// not there at all, so the address is told apart as the dotted IPv4 one.
struct CompanionArgs {
  std::string mac;
  std::string address;
  std::string password;
  bool ok = false;  // false when no argument is a dotted IPv4 address
};
CompanionArgs parse_companion_args(const std::vector<std::string>& args);

// Four decimal parts 0..255 of one to three digits, joined by dots.
bool is_dotted_ipv4(std::string_view text);

// One value as a line of the result file: control characters left out, a
// double quote turned into a single one (the field reader cannot carry it),
// and the whole value in double quotes when it holds a comma or begins with
// a blank.
std::string result_value(std::string_view value);

// The result file: the MAC on line 1, the host name on line 2, CR LF ends.
std::string result_file_text(std::string_view mac, std::string_view name);

// The value printed by `snmpget -Ov -Oq`: a quoted string unquoted and
// unescaped, other values as they stand; "" for the agent's no-such-object
// texts and for no output.
std::string snmp_value(std::string_view output);

// The MAC of `address` in a /proc/net/arp text, as twelve upper-case hex
// digits; "" when there is no complete entry. `own_mac(device)` gives the
// MAC of one of our interfaces: an entry holding it is no neighbour's (a
// device without ARP lists its own address for every neighbour).
std::string neighbour_mac(std::string_view arp_table, std::string_view address,
                          std::string (*own_mac)(const std::string& device));

// sysName.0 through snmpget (argv, no shell); "" on no answer.
std::string snmp_sysname(const std::string& community, const std::string& address);

// The reverse DNS name of the address; "" when there is none.
std::string reverse_dns(const std::string& address);

// The MAC of one of our interfaces from /sys/class/net; "" when unknown.
std::string interface_mac(const std::string& device);

// Does the whole job; the exit status is always 0.
int run_companion(const std::vector<std::string>& args);

}  // namespace vantrel::companion
