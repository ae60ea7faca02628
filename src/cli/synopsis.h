#pragma once

#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace cli {

// One positional argument as a command's synopsis names it: "<directory>"
// is required, "[directory]" optional.
struct SynopsisArgument {
  std::string_view name;
  bool optional = false;
};

// The positional arguments that a command's synopsis names, in order; the
// "[flags]" of the synopsis is not one.
std::vector<SynopsisArgument> synopsisArguments(const Command& command);

}  // namespace cli
