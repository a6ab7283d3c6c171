// The /24 sweep: one echo worker per octet, the results listing and the
// alive-list file. Entered from pass_start and by F5 (rescan).
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Returns Step::kIdentify.
Step run_sweep(Session& session, Platform& platform);

}  // namespace vantrel
