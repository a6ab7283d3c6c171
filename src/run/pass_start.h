// Start-up and the start of a pass: banner, mode menu, address prompt,
// Alien list and the /24 prefix.
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

inline constexpr char kTitle[] = "Vantrel - AP/CPE Manager - Version 0.99t";
inline constexpr char kNewAddressMark[] = "XXX";

// Console set-up, settings, paging state; once per program run.
void start_up(Session& session, Platform& platform);

Step pass_start(Session& session, Platform& platform);

// The rest of pass_start once target_address holds the address: the Alien
// list, the prefix in net_prefix; -> kRescan (the sweep).
Step start_pass_at(Session& session, Platform& platform);

// "10.42.23.1" -> "10.42.23."; a text without "." gives ".".
std::string derive_prefix(const std::string& address);

}  // namespace vantrel
