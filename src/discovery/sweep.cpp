#include "discovery/sweep.h"

namespace vantrel {

// Placeholder until the sweep lands.
Step run_sweep(Session& session, Platform&) {
  session.reset_for_sweep_start();
  session.target_address = "XXX";
  return Step::kPassStart;
}

}  // namespace vantrel
