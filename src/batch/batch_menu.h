// The batch menu: lists the selected devices and dispatches the operation.
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Every path ends in kRebuildTable, kRedrawTable or kTableEventLoop.
Step batch_menu(Session& session, Platform& platform);

}  // namespace vantrel
