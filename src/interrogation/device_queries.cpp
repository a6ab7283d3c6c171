#include "interrogation/device_queries.h"

#include "interrogation/command_line.h"
#include "interrogation/command_runner.h"
#include "interrogation/identification.h"
#include "platform/files/file_bytes.h"
#include "run/text.h"

namespace vantrel {

namespace {

constexpr const char* kSysDescrOid = "1.3.6.1.2.1.1.1";
constexpr const char* kManagementOid = "1.3.6.1.3.16313.1.25.2.1";
constexpr const char* kExtendedOid = "1.3.6.1.3.16313.1.25.2.2";

std::string redirection(std::string_view address, std::string_view kind) {
  return " > " + shell_value(query_file(address, kind));
}

std::string snmpwalk_command(std::string_view community, std::string_view address, std::string_view oid,
                             std::string_view kind) {
  return "snmpwalk -v 2c -Ov -Oq -c " + shell_value(community) + " " + shell_value(address) + " " + std::string(oid) +
         redirection(address, kind);
}

// The part of `text` before the first `mark`; all of it without one.
std::string_view before(std::string_view text, std::string_view mark) {
  size_t at = text.find(mark);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

const char* oid_of(SnmpQuery query) {
  switch (query) {
    case SnmpQuery::kManagement:
      return kManagementOid;
    case SnmpQuery::kExtended:
      return kExtendedOid;
    case SnmpQuery::kDescription:
      break;
  }
  return kSysDescrOid;
}

const char* kind_of(SnmpQuery query) {
  switch (query) {
    case SnmpQuery::kManagement:
      return kManagementKind;
    case SnmpQuery::kExtended:
      return kExtendedKind;
    case SnmpQuery::kDescription:
      break;
  }
  return kIdentifyKind;
}

}  // namespace

SnmpWalkRequest walk_request(const Session& session, std::string_view address, SnmpQuery query) {
  SnmpWalkRequest request;
  request.address = std::string(address);
  request.community = session.snmp_community;
  request.oid = oid_of(query);
  request.deadline_seconds = session.tool_timeout_seconds;
  request.answer_limit = kMaxFileBytes;
  return request;
}

FieldReader ask_walk(Session& session, Processes& processes, Console& console, std::string_view address,
                     SnmpQuery query, QueryOutcome* outcome) {
  if (session.snmp_walks == nullptr) {
    const char* kind = kind_of(query);
    return run_query(processes, console, address, kind,
                     snmpwalk_command(session.snmp_community, address, oid_of(query), kind),
                     session.tool_timeout_seconds, outcome);
  }
  // Nothing is drawn: the walk has no terminal, and the pass that asks
  // through the engine (the report's) shows its screen nowhere.
  SnmpWalkAnswer answer = session.snmp_walks->walk(walk_request(session, address, query));
  if (outcome != nullptr) *outcome = QueryOutcome{answer.timed_out, answer.not_asked, answer.reason};
  if (answer.timed_out || answer.not_asked) return FieldReader();
  if (answer.text.size() > kMaxFileBytes) answer.text.resize(kMaxFileBytes);
  return FieldReader::from_bytes(with_crlf_line_ends(answer.text));
}

std::string sysdescr_command(std::string_view community, std::string_view address) {
  return snmpwalk_command(community, address, kSysDescrOid, kIdentifyKind);
}

std::string sysinfo_command(std::string_view address, std::string_view password) {
  return "starutil " + shell_value(address) + " " + shell_value(password) + " -sysinfo" +
         redirection(address, kIdentifyKind);
}

std::string management_command(std::string_view community, std::string_view address) {
  return snmpwalk_command(community, address, kManagementOid, kManagementKind);
}

std::string extended_command(std::string_view community, std::string_view address) {
  return snmpwalk_command(community, address, kExtendedOid, kExtendedKind);
}

DeviceIdentity parse_description(std::string_view d) {
  DeviceIdentity id;

  std::string_view firmware = before(d, " build");
  size_t blank = firmware.find(' ');
  if (blank != std::string_view::npos) firmware = firmware.substr(blank + 1);
  id.firmware = firmware;

  size_t build_at = d.find("build ");
  if (build_at != std::string_view::npos) {
    id.build = before(d.substr(build_at + 6), " ");
  }

  std::string_view hardware = before(d, "]");
  size_t open = hardware.find('[');
  if (open != std::string_view::npos) id.hardware = hardware.substr(open + 1);

  if (d.empty()) id.firmware = "UNKNOWN";
  return id;
}

bool wants_management_queries(const Session& session, int n) {
  return (session.operating_mode == kModeManagement || session.operating_mode == kModeExtended) &&
         session.host[n].snmp_ok == 1;
}

void run_management_queries(Session& session, Processes& processes, Console& console, int n) {
  if (!wants_management_queries(session, n)) return;
  HostTable& h = session.host;
  std::string address = session.net_prefix + std::to_string(n);

  QueryOutcome outcome;
  FieldReader info = ask_walk(session, processes, console, address, SnmpQuery::kManagement, &outcome);
  if (query_failed(session, n, outcome)) {
    console.set_color(kYellow);
    return;
  }
  (void)info.read_field();  // field 1 is not kept
  h[n].mac = info.read_field();
  if (starts_with(h[n].mac, "wpci")) {
    // Several cards: nothing more is read, printed or asked.
    h[n].mac = "MULTIPLE";
    info.close();
    console.set_color(kYellow);
    return;
  }

  h[n].card_count = round_to_int16(leading_number(info.read_field()));
  if (h[n].card_count > 1) console.set_color(kLightMagenta);
  console.print_text("  ");
  print_number(console, h[n].card_count);
  console.set_color(kYellow);
  for (Text* value : {&h[n].quality, &h[n].signal, &h[n].noise}) {
    *value = info.read_field();
    console.print_text(" ");
    console.print_text(right_align(*value, 4));
  }
  info.close();
  console.set_color(kYellow);

  if (session.operating_mode != kModeExtended) return;

  FieldReader extended = ask_walk(session, processes, console, address, SnmpQuery::kExtended, &outcome);
  if (query_failed(session, n, outcome)) return;
  // Ten column groups of c fields each, column by column; the last field of
  // groups 8, 9 and 10 stays.
  const int c = h[n].card_count;
  if (c > 0) {
    for (int i = 0; i < 7 * c; ++i) (void)extended.read_field();
    for (Text* value : {&h[n].db, &h[n].rx, &h[n].tx}) {
      for (int i = 0; i < c; ++i) *value = extended.read_field();
    }
  }
  extended.close();
}

}  // namespace vantrel
