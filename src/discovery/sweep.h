// The /24 sweep on the console: the progress line, the results listing and
// the alive-list file. Entered from pass_start and by F5 (rescan).
#pragma once

#include <string>

#include "discovery/sweep_loop.h"
#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Returns Step::kIdentify.
Step run_sweep(Session& session, Platform& platform);

// The end of a block's sweep, for the console and the report alike: alive =
// 1 and alive_count for the octets 1..254 whose rtt is above 0, the sweep's
// end told to the progress listener, and the block's alive-list file saved,
// one line per alive octet (unless keep_alive_list), like the lists: a full
// disk keeps the last complete file. Why a save failed goes to
// alive_list_error, except that no network/ at all is no failure. False
// when the save was refused as a hazard (another user's link, a FIFO or a
// device under its name): *reason then says why.
bool end_sweep(Session& session, std::string* reason);

// The alive-list file of a prefix: network/10.42.23.txt for "10.42.23.".
std::string alive_list_path(const std::string& net_prefix);

}  // namespace vantrel
