#pragma once

#include <string>
#include <vector>

#include "base/exit_status.h"
#include "cli/env.h"

namespace cli {

// Runs one command line (without the program name) and returns how the
// process ends: success also for the help words, failure, or a usage error
// for malformed flags and arguments.
base::ExitStatus run(const std::vector<std::string>& args, Env& env);

// The top-level usage text, its environment variables and examples; on
// standard output when asked for, on standard error after a mistake.
void printUsage(TextOutput to);

}  // namespace cli
