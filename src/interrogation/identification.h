// The identification pass over the answering devices, with the management
// and extended queries of modes 2 and 3.
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Returns Step::kRebuildTable.
Step run_identification(Session& session, Platform& platform);

}  // namespace vantrel
