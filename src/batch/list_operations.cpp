// Mark as alien, Fetch host names and Clean configuration, with the saving of
// network/Aliens.dat and network/MAC_Info.dat.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/batch_common.h"
#include "batch/batch_operations.h"
#include "batch/operations_log.h"
#include "interrogation/command_line.h"
#include "interrogation/command_runner.h"
#include "run/data_files.h"
#include "run/field_reader.h"
#include "run/text.h"

namespace vantrel {

namespace {

constexpr int kMacInfoSlots = 1000;

// Replaces a list file whole; a failure is said in light red. True when
// the list was saved.
bool save_list(Platform& platform, const char* path, const char* shown_name, const std::string& bytes) {
  Result<void> saved = platform.files.replace(path, bytes);
  if (saved) return true;
  const std::string& error = saved.failure().sentence;
  Console& console = platform.console;
  int colour = console.foreground();
  console.set_color(kLightRed);
  console.print_text(std::string(" ") + shown_name + " could not be saved: " + error);
  console.new_line();
  console.set_color(colour);
  return false;
}

// The first slot 1..1000 that equals `value` or is empty; 0 when all are
// taken by other values.
template <typename Slots>
int find_slot(const Slots& slots, const Text& value) {
  for (int k = 1; k <= kAlienSlots; ++k) {
    if (slots[k] == value || slots[k].empty()) return k;
  }
  return 0;
}

// The pairs whose MAC a row of the CPE list shows count as this run's: they
// keep their slot when the table is full.
void mark_macs_of_this_run(Session& session, int last_row) {
  for (int r = 1; r <= last_row; ++r) {
    const Text mac = one_line_value(session.cpe[r].mac);
    if (mac.empty()) continue;
    for (int k = 1; k <= kMacInfoSlots; ++k) {
      if (session.macinfo_mac[k] == mac) session.macinfo_this_run[k] = true;
    }
  }
}

// The first slot holding a pair of an earlier run that this run has not
// met; 0 when every pair is this run's.
int slot_of_an_earlier_run(const Session& session) {
  for (int k = 1; k <= kMacInfoSlots; ++k) {
    if (!session.macinfo_mac[k].empty() && !session.macinfo_this_run[k]) return k;
  }
  return 0;
}

}  // namespace

std::string alien_file_bytes(const Session& session) {
  std::string bytes;
  for (int k = 1; k <= kAlienSlots; ++k) bytes += field_value(session.alien_list[k]) + "\r\n";
  return bytes;
}

std::string macinfo_file_bytes(const Session& session) {
  std::string bytes;
  for (int k = 1; k <= kMacInfoSlots; ++k) {
    const std::string mac = one_line_value(session.macinfo_mac[k]);
    bytes += mac + print_zone_padding(mac.size()) + one_line_value(session.macinfo_name[k]) + "\r\n";
  }
  return bytes;
}

void load_saved_macinfo(Session& session, Files& files) {
  if (session.macinfo_loaded) return;
  session.macinfo_loaded = true;
  Result<FileStart> file = files.read(kMacInfoFile);
  if (!file) return;
  const std::string& bytes = file->bytes;
  // Line k -> slot k: the name starts at the first print zone that the MAC
  // (the text before it, trailing blanks cut) pads up to; the MAC may hold
  // blanks itself. A line without a zone in it is a MAC up to its first blank.
  size_t start = 0;
  for (int k = 1; k <= kMacInfoSlots && start < bytes.size(); ++k) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string mac, name;
    bool zoned = false;
    for (size_t zone = 14; zone <= line.size() && !zoned; zone += 14) {
      std::string head = line.substr(0, line.find_last_not_of(' ', zone - 1) + 1);
      if (head.empty()) break;  // a free slot
      if (head.size() + print_zone_padding(head.size()).size() == zone) {
        mac = head;
        name = line.substr(zone);
        zoned = true;
      }
    }
    if (!zoned && !line.empty() && line[0] != ' ') mac = line.substr(0, line.find(' '));
    mac = one_line_value(mac);
    if (mac.empty()) continue;
    session.macinfo_mac[k] = mac;
    session.macinfo_name[k] = one_line_value(name);
  }
}

Step mark_as_alien(Session& session, Platform& platform) {
  Console& console = platform.console;
  if (!confirm_operation(platform, "  YOU ARE ABOUT TO MARK THESE UNITS AS 'ALIENS'.  ARE YOU SURE (Y/N) ")) {
    return Step::kRedrawTable;
  }
  console.new_line();
  OperationsLog log(console, "mark-alien");
  // What each device came to; an address stored in the list is logged as
  // added only once the list has been saved.
  std::vector<std::pair<Text, const char*>> outcomes;
  for (int r : selected_rows(session)) {
    const Text& address = session.cpe[r].address;
    console.set_color(kYellow);
    console.print_text("Marking " + address + " as an 'Alien'");
    console.set_color(kLightBlue);
    int k = find_slot(session.alien_list, one_line_value(address));
    if (k == 0) {  // the list is full
      outcomes.emplace_back(address, "list-full");
      continue;
    }
    const bool listed = session.alien_list[k] == address;
    if (listed) {
      console.set_color(kYellow);
      console.print_text(" - already in Aliens.dat file");
    } else {
      session.alien_list[k] = one_line_value(address);
    }
    console.new_line();
    outcomes.emplace_back(address, listed ? "listed" : "added");
  }
  console.set_color(kLightBlue);
  console.print_text(" Saving 'Alien.dat....");
  console.new_line();
  const bool saved = save_list(platform, kAliensFile, "Aliens.dat", alien_file_bytes(session));
  for (const auto& [address, outcome] : outcomes) {
    const bool added = std::string_view(outcome) == "added";
    log.record(address, "-", added && !saved ? "failed" : outcome);
  }
  return close_with_any_key(platform);
}

Step fetch_host_names(Session& session, Platform& platform) {
  Console& console = platform.console;
  if (!confirm_operation(platform, "  YOU ARE ABOUT TO FETCH THE 'HOSTNAME' OF THESE UNITS.  ARE YOU SURE (Y/N) ")) {
    return Step::kRedrawTable;
  }
  load_saved_macinfo(session, platform.files);
  console.new_line();
  OperationsLog log(console, "fetch-hostname");
  if (!usable_file(platform, "vuvaravozid.exe", true, " not run")) return close_with_any_key(platform);
  CpeList& cpe = session.cpe;
  int last = std::min<int>(session.alive_count, kHostSlots - 1);
  mark_macs_of_this_run(session, last);
  for (int r = 1; r <= last; ++r) {
    const Text& address = cpe[r].address;
    int octet = address_octet(address);
    if (cpe[r].selected == 1) {
      console.set_color(kYellow);
      console.print_text(" Getting Name for " + cpe[r].mac + " with IP of " + address);
      console.new_line();
      console.set_color(kLightBlue);
      // A result left by an earlier fetch must not stand in for this one.
      const std::string result_file = "tmp/" + address + ".name.txt";
      platform.files.remove_file(result_file);
      const Text mac = cpe[r].mac;
      log.run(platform.processes, address, session.device_password, [&](std::string_view password) {
        return "vuvaravozid.exe " + shell_value(mac) + " " + shell_value(address) + " " + std::string(password);
      });
      FieldReader reader = open_tool_answer(result_file);
      cpe[r].mac = reader.read_field();
      std::string name = reader.read_field();
      reader.close();
      if (octet != 0) session.host[octet].name = name;
      console.write_stdout("Name: " + cpe[r].mac + "  " + name, true);
    }
    // What the device or the companion reported is stored as one line.
    const Text mac = one_line_value(cpe[r].mac);
    const Text name = octet != 0 ? one_line_value(session.host[octet].name) : Text();
    int k = find_slot(session.macinfo_mac, mac);
    if (k != 0 && session.macinfo_mac[k] == mac) {
      // An empty MAC meets the first free slot as equal and is never stored.
      console.set_color(kYellow);
      console.print_text(" - already in MAC_Info.dat file");
      if (!mac.empty() && !name.empty()) session.macinfo_name[k] = name;  // learns a new name
    } else {
      if (k == 0 && !mac.empty()) k = slot_of_an_earlier_run(session);
      if (k == 0) continue;  // the table is full with this run's pairs
      session.macinfo_mac[k] = mac;
      session.macinfo_name[k] = name;
      session.macinfo_this_run[k] = true;
    }
    console.new_line();
  }
  console.set_color(kLightBlue);
  console.print_text(" Saving 'MAC_Info.dat....");
  console.new_line();
  save_list(platform, kMacInfoFile, "MAC_Info.dat", macinfo_file_bytes(session));
  return close_with_any_key(platform);
}

Step clean_configuration(Session& session, Platform& platform) {
  Console& console = platform.console;
  if (!confirm_operation(
          platform, "  YOU ARE ABOUT TO CLEAN THE V3/StarOS CONFIGs OF THESE UNITS.  ARE YOU SURE (Y/N) ", false)) {
    return Step::kRedrawTable;
  }
  console.new_line();
  OperationsLog log(console, "clean-config");
  const std::string program = "geckoclean/geckocleancli.exe";
  if (!usable_file(platform, program, true, " not run")) {
    for (int r : selected_rows(session)) log.record(session.cpe[r].address, "-", "refused");
    return close_with_any_key(platform);
  }
  for (int r : selected_rows(session)) {
    const Text& address = session.cpe[r].address;
    console.set_color(kYellow);
    console.new_line();
    console.print_text(" Cleaning config of " + address);
    console.new_line();
    console.new_line();
    console.set_color(kLightBlue);
    log.run(platform.processes, address, session.device_password, [&](std::string_view password) {
      return "geckoclean/geckocleancli.exe " + shell_value(address) + " " + std::string(password);
    });
  }
  console.new_line();
  return close_with_any_key(platform);
}

}  // namespace vantrel
