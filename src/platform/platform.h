// The services a step of the flow may use, handed to every step.
#pragma once

#include "platform/files/files.h"
#include "platform/icmp/echo.h"
#include "platform/processes/processes.h"
#include "screen/clock.h"
#include "screen/console.h"

namespace vantrel {

struct Platform {
  Console& console;     // what draws
  ConsoleInput& input;  // what reads: keys, mouse, lines
  Echo& echo;
  Processes& processes;
  Clock& clock;
  Files& files;
};

}  // namespace vantrel
