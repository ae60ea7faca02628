#pragma once

#include <string>
#include <vector>

#include "cli/env.h"

namespace cli {

// Runs one command line (without the program name) and returns the exit
// status: 0 on success and for the help words, 1 on failure, 2 for
// malformed command flags.
int run(const std::vector<std::string>& args, Env& env);

// The top-level usage text, written to env.err.
void printUsage(Env& env);

}  // namespace cli
