#include "platform/snmp/snmp_walks.h"

namespace vantrel {

std::unique_ptr<SnmpWalks> make_library_walks(size_t /*in_flight*/, std::string* error) {
  if (error != nullptr) *error = "this build asks SNMP only through snmpwalk";
  return nullptr;
}

}  // namespace vantrel
