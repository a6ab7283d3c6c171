#include "companion/companion.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/files/real_files.h"
#include "platform/host_names.h"
#include "platform/processes/program_output.h"
#include "run/data_files.h"

namespace vantrel::companion {

bool is_dotted_ipv4(std::string_view text) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return false;
    ++parts;
    if (i == text.size()) return parts == 4;
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
}

CompanionArgs parse_companion_args(const std::vector<std::string>& args) {
  CompanionArgs a;
  if (args.size() >= 3) {
    a.mac = args[0];
    a.address = args[1];
    a.password = args[2];
  } else if (args.size() == 2) {
    // Either MAC and address (no password) or address and password (no MAC).
    if (is_dotted_ipv4(args[0])) {
      a.address = args[0];
      a.password = args[1];
    } else {
      a.mac = args[0];
      a.address = args[1];
    }
  } else if (args.size() == 1) {
    a.address = args[0];
  }
  a.ok = is_dotted_ipv4(a.address);
  return a;
}

std::string result_value(std::string_view value) {
  std::string clean = one_line_value(value);
  for (char& c : clean) {
    if (c == '"') c = '\'';  // also inside: the field reader cannot carry it
  }
  return field_value(clean);
}

std::string result_file_text(std::string_view mac, std::string_view name) {
  return result_value(mac) + "\r\n" + result_value(name) + "\r\n";
}

std::string snmp_value(std::string_view output) {
  size_t i = 0;
  while (i < output.size() && (output[i] == ' ' || output[i] == '\t')) ++i;
  output.remove_prefix(i);
  if (!output.empty() && output[0] == '"') {
    std::string value;
    for (size_t k = 1; k < output.size(); ++k) {
      char c = output[k];
      if (c == '\\' && k + 1 < output.size()) {
        value += output[++k];
      } else if (c == '"') {
        break;
      } else {
        value += c;
      }
    }
    return value;
  }
  std::string line(output.substr(0, output.find('\n')));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  static const char* const kNoValue[] = {
      "No Such Object available on this agent at this OID",
      "No Such Instance currently exists at this OID",
      "No more variables left in this MIB View (It is past the end of the MIB tree)",
      "No more variables left in this MIB View",
  };
  for (const char* text : kNoValue) {
    if (line == text) return {};
  }
  return line;
}

std::string neighbour_mac(std::string_view arp_table, std::string_view address,
                          std::string (*own_mac)(const std::string& device)) {
  std::istringstream in{std::string(arp_table)};
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string ip, hw_type, flags, hw, mask, device;
    if (!(fields >> ip >> hw_type >> flags >> hw >> mask >> device)) continue;
    if (ip != address) continue;
    if (std::strtoul(flags.c_str(), nullptr, 16) == 0) continue;  // incomplete
    if (hw == "00:00:00:00:00:00") continue;
    if (own_mac != nullptr && own_mac(device) == hw) continue;
    std::string digits;
    for (char c : hw) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    if (digits.size() == 12) return digits;
  }
  return {};
}

std::string interface_mac(const std::string& device) {
  if (device.find('/') != std::string::npos) return {};
  std::ifstream in("/sys/class/net/" + device + "/address");
  std::string mac;
  std::getline(in, mac);
  return mac;
}

std::string snmp_sysname(const std::string& community, const std::string& address) {
  Result<std::string> output =
      program_output({"snmpget", "-v", "2c", "-Ov", "-Oq", "-c", community, address, "1.3.6.1.2.1.1.5.0"}, 65536);
  return output ? snmp_value(*output) : std::string();
}

std::string reverse_dns(const std::string& address) { return reverse_dns_name(address); }

int run_companion(const std::vector<std::string>& args) {
  CompanionArgs a = parse_companion_args(args);
  if (!a.ok) return 0;  // no address: nowhere to leave a result

  RealFiles files;  // under the working folder's handle
  const Settings settings = read_settings(files);

  std::string name = snmp_sysname(settings.snmp_community, a.address);
  if (name.empty()) name = reverse_dns(a.address);

  std::string mac = a.mac;
  if (mac.empty()) {
    std::ifstream arp("/proc/net/arp");
    std::string table((std::istreambuf_iterator<char>(arp)), std::istreambuf_iterator<char>());
    mac = neighbour_mac(table, a.address, interface_mac);
  }

  files.make_folder("tmp");
  (void)replace_file("tmp/" + a.address + ".name.txt", result_file_text(mac, name), Links::kNever);
  return 0;
}

}  // namespace vantrel::companion
