// The CPE table: rebuilding, paging, drawing and its event loop.
#pragma once

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

// Clears the screen, mouse on, compacts the CPE list, pages; -> kRedrawTable.
Step rebuild_table(Session& session, Platform& platform);
// Clamps the page, draws header, headings, footer and rows; -> kTableEventLoop.
Step redraw_table(Session& session, Platform& platform);
// Waits for one event and acts on it; returns the step it leads to
// (kTableEventLoop again for events that stay in the table).
Step table_event_loop(Session& session, Platform& platform);

}  // namespace vantrel
