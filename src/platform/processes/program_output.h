// Running a program directly (no shell) for what it prints.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/result.h"

namespace vantrel {

// Runs argv[0] (looked for in PATH) with argv, standard input and error on
// /dev/null, and gives its standard output (the first `keep` bytes; the
// rest is read and dropped). A failure when it cannot be started or does
// not exit with status 0.
Result<std::string> program_output(const std::vector<std::string>& argv, size_t keep);

}  // namespace vantrel
