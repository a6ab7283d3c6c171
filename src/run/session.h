// All state of the run: the host table (per octet), the CPE list (per row),
// the Alien list, the MAC info table, the picker lists, the paging arrays and
// the values of the current pass. Every table is created once at full size
// and lives as long as the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "run/progress.h"

namespace vantrel {

class JobSlots;

inline constexpr int kHostSlots = 256;    // octets 0..255, 1..254 used
inline constexpr int kListSlots = 1001;   // 0..1000, 1..1000 used
inline constexpr int kPickerSlots = 101;  // 1..100 used
inline constexpr int kPageSlots = 257;    // 0..256

using Text = std::string;

enum OperatingMode : int16_t { kModeFirmware = 1, kModeManagement = 2, kModeExtended = 3 };

struct HostTable {
  std::array<int16_t, kHostSlots> host_alive{};
  std::array<float, kHostSlots> host_rtt{};  // written by the echo workers, one element each
  // The errno of an echo request that could not be sent at all (no route,
  // no socket), 0 when it went out; written by the echo workers like host_rtt.
  std::array<int, kHostSlots> host_send_error{};
  std::array<int16_t, kHostSlots> host_snmp_ok{};
  std::array<Text, kHostSlots> host_sysdescr;
  std::array<Text, kHostSlots> host_firmware;
  std::array<Text, kHostSlots> host_build;
  std::array<Text, kHostSlots> host_hardware;
  std::array<Text, kHostSlots> host_mac;
  std::array<int16_t, kHostSlots> host_card_count{};
  std::array<Text, kHostSlots> host_info4, host_info5, host_info6;
  std::array<Text, kHostSlots> host_apinfo4, host_apinfo5, host_apinfo6;
  std::array<Text, kHostSlots> host_name;
  // How the radio's tools went in the last identification pass: one passed
  // its deadline (--tool-timeout), or one could not be started at all, for
  // want of processes, descriptors or terminals (host_not_asked then says
  // why). Either ends the radio's queries; what they would have measured
  // stays empty.
  std::array<uint8_t, kHostSlots> host_timed_out{};
  std::array<Text, kHostSlots> host_not_asked;
};

struct CpeList {
  std::array<Text, kHostSlots> cpe_address;
  std::array<uint8_t, kHostSlots> cpe_selected{};
  std::array<int16_t, kHostSlots> cpe_snmp_ok{};
  std::array<Text, kHostSlots> cpe_firmware, cpe_build, cpe_hardware;
  std::array<Text, kHostSlots> cpe_mac;
  std::array<Text, kHostSlots> cpe_info4, cpe_info5, cpe_info6;
  std::array<float, kHostSlots> cpe_rtt{};
  std::array<Text, kHostSlots> cpe_apinfo4, cpe_apinfo5, cpe_apinfo6;
  std::array<Text, kHostSlots> cpe_hostname;
  std::array<uint8_t, kHostSlots> cpe_timed_out{};
  std::array<Text, kHostSlots> cpe_not_asked;
};

struct Paging {
  int16_t current_page = 1;
  int16_t page_count = 1;
  int16_t page_step = 40;
  int16_t header_row = 3;
  std::array<int16_t, kPageSlots> page_first_row{};
  std::array<int16_t, kPageSlots> page_last_row{};
};

struct Session {
  Session();

  HostTable host;
  CpeList cpe;
  std::array<Text, kListSlots> alien_list;
  std::array<Text, kListSlots> macinfo_mac, macinfo_name;
  // A pair stored, or its MAC met in the CPE list, by this run of the
  // program; only the others give up their slot when the table is full.
  std::array<bool, kListSlots> macinfo_this_run{};
  bool macinfo_loaded = false;  // the saved MAC_Info.dat pairs are merged in before the first save
  std::array<Text, kPickerSlots> firmware_files, cbq_files;
  Paging paging;

  // Values of the current pass.
  Text command_line;  // the text after the program name, trimmed
  Text target_address;
  Text net_prefix;
  int16_t operating_mode = 0;
  Text snmp_community = "ovalin";
  Text device_password;
  int16_t alive_count = 0;
  int16_t alien_count = 0;

  // Devices the identification pass asks at once (--jobs, 1..256); with 1 it
  // asks them one at a time.
  int jobs = 1;
  // The deadline of each tool in seconds, 0 for none (the console: the
  // operator has the break key).
  int tool_timeout_seconds = 0;
  // With blocks asked side by side: the slots all of them share (each radio's
  // chain takes one), and the scratch folder tmp/ is theirs too, so a pass
  // clears only its own block's answers from it. Null for a pass alone.
  JobSlots* shared_slots = nullptr;
  // Told how the sweep and the identification pass go along.
  PassProgress* progress = &PassProgress::none();

  // Batch menu.
  Text batch_hardware;

  // The pass's inputs that were refused or could not be read, one line
  // each ("Aliens.dat skipped: ..."): the report says them.
  std::vector<std::string> skipped_inputs;
  // Set when the block's alive list could not be read: the sweep then
  // leaves it as it is, so the operator's list is never lost.
  bool keep_alive_list = false;
  // Why the sweep's save of the alive list failed; "" when it was saved.
  std::string alive_list_error;

  // The reset rules.
  void reset_for_pass_start();   // pass_start: the per-pass tables
  void reset_for_sweep_start();  // sweep start: selections, alive_count
  void reset_for_rescan();       // F5: host_alive, host_rtt
};

}  // namespace vantrel
