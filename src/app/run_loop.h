// The driver loop: runs the flow step by step until the operator quits.
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Runs one step and returns the next.
Step run_step(Step step, Session& session, Platform& platform);

// start_up, then steps from pass_start until kQuit; returns the exit status.
int run_vantrel(Session& session, Platform& platform);

}  // namespace vantrel
