#include "table/table.h"

namespace vantrel {

// Placeholders until the table lands.
Step rebuild_table(Session&, Platform&) { return Step::kRedrawTable; }
Step redraw_table(Session&, Platform&) { return Step::kTableEventLoop; }
Step table_event_loop(Session& session, Platform& platform) {
  std::string event = platform.console.wait_event();
  if (event == "\x1b") {
    session.target_address = "XXX";
    platform.console.clear_screen();
    return Step::kPassStart;
  }
  return Step::kTableEventLoop;
}

}  // namespace vantrel
