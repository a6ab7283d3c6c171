// The query command lines of the identification pass and of the management
// and extended queries, the description parse, and the per-octet management
// and extended queries of modes 2 and 3.
#pragma once

#include <string>
#include <string_view>

#include "interrogation/command_runner.h"
#include "platform/platform.h"
#include "platform/snmp/snmp_walks.h"
#include "run/field_reader.h"
#include "run/session.h"

namespace vantrel {

// snmpwalk -v 2c -Ov -Oq -c <community> <A> 1.3.6.1.2.1.1.1 > tmp/<A>.temp.txt
std::string sysdescr_command(std::string_view community, std::string_view address);
// starutil <A> <password> -sysinfo > tmp/<A>.temp.txt
std::string sysinfo_command(std::string_view address, std::string_view password);
// snmpwalk ... 1.3.6.1.3.16313.1.25.2.1 > tmp/<A>.info.txt
std::string management_command(std::string_view community, std::string_view address);
// snmpwalk ... 1.3.6.1.3.16313.1.25.2.2 > tmp/<A>.apinfo.txt
std::string extended_command(std::string_view community, std::string_view address);

// The subtrees a pass walks: the description, and the management and
// extended values of modes 2 and 3.
enum class SnmpQuery { kDescription, kManagement, kExtended };

// The walk of `query` for `address` as the session's engine is asked it:
// the site's community, the pass's tool deadline, an answer of at most
// kMaxFileBytes (what is read of a tool's answer file).
SnmpWalkRequest walk_request(const Session& session, std::string_view address, SnmpQuery query);

// One SNMP query of a radio: through session.snmp_walks when set, else by
// running snmpwalk (run_query, its output drawn on `console`). Either
// answer is read the same way, with CR LF line ends; a walk past its
// deadline or one that could not be asked reads as "" and *outcome says so.
FieldReader ask_walk(Session& session, Processes& processes, Console& console, std::string_view address,
                     SnmpQuery query, QueryOutcome* outcome);

struct DeviceIdentity {
  std::string firmware;
  std::string build;
  std::string hardware;
};

// Firmware, build and hardware from a description such as
// "Radio 2.5.1 build 123 extra [XY-9]"; an empty description gives the
// firmware "UNKNOWN".
DeviceIdentity parse_description(std::string_view description);

// Whether run_management_queries asks anything for octet n: modes 2 and 3,
// the record's snmp_ok 1.
bool wants_management_queries(const Session& session, int octet);

// For octet n (whether or not it answered the sweep), when
// wants_management_queries: the management query, its values appended to
// the progress line on `console`; in mode 3 the extended query after it.
// Writes only octet n's host fields, so several octets may be asked at once,
// each on a console of its own.
void run_management_queries(Session& session, Processes& processes, Console& console, int octet);

}  // namespace vantrel
