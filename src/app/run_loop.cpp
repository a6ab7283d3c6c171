#include "app/run_loop.h"

#include "batch/batch_menu.h"
#include "discovery/sweep.h"
#include "interrogation/identification.h"
#include "run/pass_start.h"
#include "table/help_viewer.h"
#include "table/table.h"

namespace vantrel {

Step run_step(Step step, Session& session, Platform& platform) {
  switch (step) {
    case Step::kPassStart:
      return pass_start(session, platform);
    case Step::kRescan:
      return run_sweep(session, platform);
    case Step::kIdentify:
      return run_identification(session, platform);
    case Step::kRebuildTable:
      return rebuild_table(session, platform);
    case Step::kRedrawTable:
      return redraw_table(session, platform);
    case Step::kTableEventLoop:
      return table_event_loop(session, platform);
    case Step::kBatchMenu:
      return batch_menu(session, platform);
    case Step::kHelp:
      return show_help(session, platform);
    case Step::kQuit:
      break;
  }
  return Step::kQuit;
}

int run_vantrel(Session& session, Platform& platform) {
  start_up(session, platform);
  Step step = Step::kPassStart;
  while (step != Step::kQuit) {
    step = run_step(step, session, platform);
    platform.console.flush();
  }
  platform.console.flush();
  return 0;
}

}  // namespace vantrel
