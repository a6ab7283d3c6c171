// The services a step of the flow may use, handed to every step.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/echo.h"
#include "platform/files.h"
#include "platform/processes.h"

namespace vantrel {

struct Platform {
  Console& console;      // what draws
  ConsoleInput& input;   // what reads: keys, mouse, lines
  Echo& echo;
  Processes& processes;
  Clock& clock;
  Files& files;
};

}  // namespace vantrel
