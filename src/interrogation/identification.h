// The identification pass over the answering devices, with the management
// and extended queries of modes 2 and 3.
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Returns Step::kRebuildTable.
Step run_identification(Session& session, Platform& platform);

// True when `address` is in the Alien list.
bool is_alien(const Session& session, const std::string& address);

}  // namespace vantrel
