// The /24 sweep: one echo worker per octet, the results listing and the
// alive-list file. Entered from pass_start and by F5 (rescan).
#pragma once

#include <string>

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

inline constexpr int kSweepPaceMs = 15;
// Each echo worker's stack: ample for the probe and a name lookup (the C
// library's own allocas stay within a quarter of a thread's stack). The
// sanitizers keep their own records of a thread there and need 1 MB.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kWorkerStackBytes = 1 << 20;
#else
inline constexpr size_t kWorkerStackBytes = 256 << 10;
#endif

// Returns Step::kIdentify.
Step run_sweep(Session& session, Platform& platform);

// The alive-list file of a prefix: network/10.42.23.txt for "10.42.23.".
std::string alive_list_path(const std::string& net_prefix);

}  // namespace vantrel
