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

// The pages of rows 1..alive_count: page_count and the first and last row of
// each page (a page's last row is the next page's first). With no rows
// page_count is 0 and the page arrays keep what they held.
void page_cpe_list(Session& session);

// The screen row CPE row r is drawn on when the current page is shown.
int table_screen_row(const Paging& paging, int r);

// Draws CPE row r of the current page on its screen row.
void draw_row(Session& session, Console& console, int r);

}  // namespace vantrel
