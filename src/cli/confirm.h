#pragma once

#include <string>

#include "base/error.h"
#include "cli/env.h"

namespace cli {

// Asks a person at a terminal whether to delete the instance, unless `yes`
// says so already. Scripts (standard input or error not a terminal) are not
// asked. Anything but "y" or "yes" (any case) prints "Not deleted." and
// returns an exit request with the failure status.
base::Result<void> confirmDelete(Env& env, const std::string& identifier, bool yes);

}  // namespace cli
