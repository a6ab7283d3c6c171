// Building the CPE list: one row per answering address, in octet order.
#pragma once

#include "run/session.h"

namespace vantrel {

// Rewrites rows 1..alive_count from the host table, each the record of its
// octet (its MAC without blanks) and its address; rows above are left as they
// are, and a row's selection is not touched.
void compact_cpe_list(Session& session);

}  // namespace vantrel
