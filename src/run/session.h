// All state of the run: the host table (per octet), the CPE list (per row),
// the Alien list, the MAC info table, the picker lists, the paging arrays and
// the values of the current pass. Every table is created once at full size
// and lives as long as the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "run/progress.h"

namespace vantrel {

class JobPool;
class SnmpWalks;

inline constexpr int kHostSlots = 256;    // octets 0..255, 1..254 used
inline constexpr int kListSlots = 1001;   // 0..1000, 1..1000 used
inline constexpr int kPickerSlots = 101;  // 1..100 used
inline constexpr int kPageSlots = 257;    // 0..256

using Text = std::string;

enum OperatingMode : int16_t { kModeFirmware = 1, kModeManagement = 2, kModeExtended = 3 };

// One octet of the host table: what the sweep and the identification pass
// learnt of the radio at that address. Each field names the table column it
// holds.
struct Radio {
  int16_t alive = 0;  // host_alive: 1 when it answered the sweep
  float rtt = 0;      // host_rtt: written by the echo workers, one record each
  // host_send_error: the errno of an echo request that could not be sent at
  // all (no route, no socket), 0 when it went out; written like rtt.
  int send_error = 0;
  int16_t snmp_ok = 0;     // host_snmp_ok: 1 when it answered the description query
  Text description;        // host_sysdescr
  Text firmware;           // host_firmware
  Text build;              // host_build
  Text hardware;           // host_hardware
  Text mac;                // host_mac
  int16_t card_count = 0;  // host_card_count
  Text quality;            // host_info4: " Q%"
  Text signal;             // host_info5: "SIG"
  Text noise;              // host_info6: " NSE"
  Text db;                 // host_apinfo4: "dB" (SNR)
  Text rx;                 // host_apinfo5: "RX"
  Text tx;                 // host_apinfo6: "TX"
  Text name;               // host_name
  // host_timed_out, host_not_asked: how the radio's tools went in the last
  // identification pass: one passed its deadline (--tool-timeout), or one
  // could not be started at all, for want of processes, descriptors or
  // terminals (not_asked then says why). Either ends the radio's queries;
  // what they would have measured stays empty.
  uint8_t timed_out = 0;
  Text not_asked;

  // What a pass start clears of it: everything but send_error, the extended
  // values (db, rx, tx) and the name.
  void clear_for_pass();
  // What a rescan (F5) clears of it: alive and rtt.
  void clear_for_rescan();
  // What a sweep start clears of it: send_error.
  void clear_for_sweep();
};

// A row of the CPE list: the host record of an answering octet as the
// compaction copied it (the MAC without blanks), its address and whether the
// operator selected it. The table and the report read these rows. Of the
// record, snmp_ok, firmware, build, hardware, mac, rtt, name, timed_out and
// not_asked stand for cpe_snmp_ok ... cpe_not_asked (name: cpe_hostname),
// quality/signal/noise for cpe_info4..6 and db/rx/tx for cpe_apinfo4..6;
// alive, send_error, description and card_count ride along unread.
struct CpeRow : Radio {
  Text address;          // cpe_address
  uint8_t selected = 0;  // cpe_selected

  // What a pass start clears of a row: address, selected, firmware, build,
  // hardware, mac, quality, signal, noise and rtt; snmp_ok, db, rx, tx, the
  // name and how its tools went stay.
  void clear_for_pass();
  // What a sweep start clears of a row: selected.
  void clear_for_sweep();
};

namespace records {
// Sets `field` of every record to `value`.
template <class Rows, class T, class Record>
void fill(Rows& rows, T Record::*field, const T& value) {
  for (auto& r : rows) r.*field = value;
}
}  // namespace records

// The host table: a record per octet, 0..255.
struct HostTable {
  std::array<Radio, kHostSlots> radios{};

  Radio& operator[](size_t octet) { return radios[octet]; }
  const Radio& operator[](size_t octet) const { return radios[octet]; }
  template <class T>
  void fill(T Radio::*field, std::type_identity_t<T> value) {
    records::fill(radios, field, value);
  }
};

// The CPE list: rows 1..alive_count in octet order (row 0 unused).
struct CpeList {
  std::array<CpeRow, kHostSlots> rows{};

  CpeRow& operator[](size_t row) { return rows[row]; }
  const CpeRow& operator[](size_t row) const { return rows[row]; }
  template <class T, class Record>
  void fill(T Record::*field, std::type_identity_t<T> value) {
    records::fill(rows, field, value);
  }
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

  // Devices the identification pass asks at once (--jobs); with 1 it
  // asks them one at a time.
  int jobs = 1;
  // The deadline of each tool in seconds, 0 for none (the console: the
  // operator has the break key).
  int tool_timeout_seconds = 0;
  // A report's pool of threads, shared by all its blocks: each radio's chain
  // is a job of it, and the scratch folder tmp/ is theirs too, so a pass
  // clears only its own block's answers from it. Null for the console's
  // pass, which starts threads of its own (--jobs).
  JobPool* shared_pool = nullptr;
  // The SNMP walks asked inside the process (the report's --snmp library);
  // null: snmpwalk is run for each.
  SnmpWalks* snmp_walks = nullptr;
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

  // The reset rules; what each clears of a radio is its record's
  // clear_for_pass / clear_for_sweep / clear_for_rescan.
  void reset_for_pass_start();   // pass_start: the per-pass tables
  void reset_for_sweep_start();  // sweep start: selections, send errors, alive_count
  void reset_for_rescan();       // F5: alive and rtt of every radio
};

}  // namespace vantrel
