// The identification pass over the answering devices, with the management
// and extended queries of modes 2 and 3.
#pragma once

#include <string>

#include "interrogation/command_runner.h"
#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Returns Step::kRebuildTable.
Step run_identification(Session& session, Platform& platform);

// Records a query of octet n that passed its deadline or could not be
// started (timed_out, not_asked) and empties what the radio's
// queries would have measured; false, with nothing done, for a query that
// ran.
bool query_failed(Session& session, int n, const QueryOutcome& outcome);

// True when `address` is in the Alien list.
bool is_alien(const Session& session, const std::string& address);

}  // namespace vantrel
