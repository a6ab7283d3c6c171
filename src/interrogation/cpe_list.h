// Building the CPE list: one row per answering address, in octet order.
#pragma once

#include "run/session.h"

namespace vantrel {

// Rewrites rows 1..alive_count from the host table; rows above are left as
// they are, and cpe_selected is not touched.
void compact_cpe_list(Session& session);

}  // namespace vantrel
