#include "interrogation/identification.h"

#include <string>

#include "interrogation/command_runner.h"
#include "interrogation/device_queries.h"
#include "run/text.h"

namespace vantrel {

namespace {

constexpr int kProgressBlanks = 88;
constexpr size_t kShownDescription = 20;

// The vendor tool's status line and description, for a device that gave no
// usable SNMP answer.
void ask_vendor_tool(Session& session, Platform& platform, int n, const std::string& address) {
  HostTable& h = session.host;
  Console& console = platform.console;
  h.host_snmp_ok[n] = 0;
  FieldReader answer = run_query(platform.processes, platform.console, address, kIdentifyKind,
                                 sysinfo_command(address, session.device_password));
  std::string status = answer.read_field();
  h.host_sysdescr[n] = answer.read_field();
  if (starts_with(status, "Server reported an error:")) {
    console.print_text("OLD ");
    h.host_sysdescr[n] = "OLDVERSION";
  }
  if (starts_with(status, "Unable to talk with server")) {
    console.print_text("UNKNOWN");
    h.host_sysdescr[n] = "";
  }
  answer.close();
  console.set_color(kLightRed);
  console.print_text(std::string_view(h.host_sysdescr[n]).substr(0, kShownDescription));
  console.set_color(kYellow);
}

// Identification steps for an answering octet; false when the octet is done
// with (an alien or a war-platform device: no management queries).
bool identify(Session& session, Platform& platform, int n) {
  HostTable& h = session.host;
  Console& console = platform.console;
  std::string address = session.net_prefix + std::to_string(n);
  session.target_address = address;

  console.print_text(std::string(kProgressBlanks, ' '));
  console.move_cursor(0, 1);
  console.write_stdout(address);
  if (n < 100) console.write_stdout(" ");
  if (n < 10) console.write_stdout(" ");
  console.write_stdout(" | Ver = ");

  if (is_alien(session, address)) {
    console.write_stdout(" is an ALIEN!", true);
    h.host_sysdescr[n] = "";
    h.host_snmp_ok[n] = 0;
    h.host_firmware[n] = "ALIEN";
    h.host_hardware[n] = "ALIEN";
    return false;
  }

  console.set_color(kLightRed);  // the tool's own messages
  FieldReader answer = run_query(platform.processes, platform.console, address, kIdentifyKind,
                                 sysdescr_command(session.snmp_community, address));
  h.host_sysdescr[n] = answer.read_field();
  console.set_color(kYellow);
  answer.close();

  // "No Such Instance ..." and the like: no answer.
  if (contains(h.host_sysdescr[n], "Instance")) h.host_sysdescr[n] = "";

  if (contains(h.host_sysdescr[n], "Linux war-platform")) {
    h.host_firmware[n] = "VERSION 1.?.?";
    h.host_hardware[n] = "XSCALE-WAR";
    return false;
  }

  if (!h.host_sysdescr[n].empty()) {
    h.host_snmp_ok[n] = 1;
    console.print_text(std::string_view(h.host_sysdescr[n]).substr(0, kShownDescription));
    console.print_text("...  ");
  } else {
    ask_vendor_tool(session, platform, n, address);
  }

  DeviceIdentity id = parse_description(h.host_sysdescr[n]);
  h.host_firmware[n] = id.firmware;
  h.host_build[n] = id.build;
  h.host_hardware[n] = id.hardware;
  return true;
}

}  // namespace

bool is_alien(const Session& session, const std::string& address) {
  for (int slot = 1; slot < kListSlots; ++slot) {
    const Text& entry = session.alien_list[slot];
    if (!entry.empty() && entry == address) return true;
  }
  return false;
}

Step run_identification(Session& session, Platform& platform) {
  Console& console = platform.console;
  console.set_color(kYellow);
  console.write_stdout("Checking CPEs " + session.net_prefix + "x/24." + " CRTL-BREAK to abort.",
                       true);
  console.write_stdout(std::string(50, '='), true);
  make_tmp(platform.files);

  const int mode = session.operating_mode;
  if (mode >= kModeFirmware && mode <= kModeExtended) {
    for (int n = 1; n <= 254; ++n) {
      if (session.host.host_alive[n] == 1 && !identify(session, platform, n)) continue;
      run_management_queries(session, platform, n);
    }
  }

  clean_tmp(platform.files);
  return Step::kRebuildTable;
}

}  // namespace vantrel
