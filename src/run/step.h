// The steps of the operator's flow. Each step returns the next one to the
// driver loop (run_loop.h); no step calls another step.
#pragma once

namespace vantrel {

enum class Step {
  kPassStart,       // run/pass_start.h
  kRescan,          // discovery/sweep.h: the sweep, also entered by F5
  kIdentify,        // interrogation/identification.h
  kRebuildTable,    // table/table.h
  kRedrawTable,     // table/table.h
  kTableEventLoop,  // table/table.h
  kBatchMenu,       // batch/batch_menu.h
  kHelp,            // table/help_viewer.h: F1
  kQuit,            // answer 0 at the mode menu
};

}  // namespace vantrel
