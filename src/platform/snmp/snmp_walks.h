// Walks of an SNMP subtree asked inside the process instead of by starting
// snmpwalk: many at once, from one thread of their own. An answer is the
// text `snmpwalk -v 2c -Ov -Oq -c COMMUNITY ADDRESS OID` prints on its
// standard output, printed by the same library with the same options, so
// the identification reads exactly what it reads from the tool.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vantrel {

// The address may carry a port, "A.B.C.D:PORT", as snmpwalk takes it (for
// an agent on another port than 161). The deadline counts from the walk's
// first request, not while it waits its turn; a text cut at answer_limit
// ends the walk.
struct SnmpWalkRequest {
  std::string address;       // dotted IPv4 address of the radio
  std::string community;     // the site's community (-c)
  std::string oid;           // the subtree, dotted: "1.3.6.1.2.1.1.1"
  int deadline_seconds = 0;  // 0: none; a walk past it is ended (timed_out)
  size_t answer_limit = 0;   // 0: none; the text is cut there
};

struct SnmpWalkAnswer {
  std::string text;        // what snmpwalk would print on stdout, '\n' line ends
  bool timed_out = false;  // ended at deadline_seconds
  bool not_asked = false;  // could not be asked at all; reason says why
  std::string reason;
};

class SnmpWalks {
 public:
  virtual ~SnmpWalks() = default;
  // Starts the walk and returns at once; the walk() of the same address,
  // community and OID that follows takes its answer. `answered`, when set,
  // is called once that answer is there (or the walks end without one), on
  // a thread of the walks' own: it must be quick and ask no walk itself.
  virtual void start(const SnmpWalkRequest& request, std::function<void()> answered) = 0;
  // The answer of the walk of `request`: of the one start() began for the
  // same address, community and OID, else of a walk begun now. Blocks the
  // calling thread until it is done; any number of threads may call at once.
  virtual SnmpWalkAnswer walk(const SnmpWalkRequest& request) = 0;
};

// The walks through Net-SNMP's library, with the snmp.conf files and the
// environment (SNMPCONFPATH, MIBS...) snmpwalk would read, its time-out and
// retries. At most `in_flight` walks hold a socket at once; the rest wait
// their turn. Null, with *error saying why, when the library cannot start.
std::unique_ptr<SnmpWalks> make_library_walks(size_t in_flight, std::string* error);

}  // namespace vantrel
