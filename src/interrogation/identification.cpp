#include "interrogation/identification.h"

namespace vantrel {

// Placeholder until the identification pass lands.
Step run_identification(Session&, Platform&) { return Step::kRebuildTable; }

}  // namespace vantrel
