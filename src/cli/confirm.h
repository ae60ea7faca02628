#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/env.h"

namespace cli {

// Whether a person is there to answer a question: standard input and
// standard error are terminals.
bool canAsk(const Env& env);

// Writes `question` to standard error and reads one line: true for "y" or
// "yes" (any case), false for anything else or no answer.
bool askYesNo(Env& env, std::string_view question);

// Asks a person at a terminal whether to delete the instance, unless `yes`
// says so already. Scripts (standard input or error not a terminal) are not
// asked. Anything but "y" or "yes" (any case) prints "Not deleted." and
// returns an exit request with the failure status.
base::Result<void> confirmDelete(Env& env, const std::string& identifier, bool yes);

}  // namespace cli
