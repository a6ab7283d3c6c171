#include "batch/batch_menu.h"

namespace vantrel {

// Placeholder until the batch menu lands.
Step batch_menu(Session&, Platform&) { return Step::kRebuildTable; }

}  // namespace vantrel
