// F1 in the table: readme.txt on the tool's own 115x45 screen, so the help
// works where no viewer window can open (a plain ssh session).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "run/session.h"
#include "run/step.h"

namespace vantrel {

inline constexpr char kHelpFile[] = "readme.txt";

// The help F1 shows and F10 opens: the site's readme.txt, or, in a site
// without one, the copy installed with vantrel (share/doc/vantrel).
std::string help_file_path();

// The help text as screen lines: CR LF or LF ends a line, a tab goes to the
// next multiple of 8 columns, a line longer than the screen goes on in the
// next one.
std::vector<std::string> help_lines(std::string_view bytes);

// Shows the help from its first line and pages it: Page Up / Page Down a
// screen, Up / Down a line, Home / End the start and the end. Esc or F1
// leaves; -> kRedrawTable (the table comes back at the page it showed).
Step show_help(Session& session, Platform& platform);

}  // namespace vantrel
