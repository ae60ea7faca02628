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
bool askYesNo(Env& env, const Text& question);

// Whether to ask before deleting: a person is at a terminal (standard input
// and error both) and `yes` does not answer already.
bool asksBeforeDeleting(const Env& env, bool yes);

// Asks "Delete instance <shown>? [y/N] " on standard error. Anything but
// "y" or "yes" (any case) prints "Not deleted." and returns an exit request
// with the failure status.
base::Result<void> confirmDelete(Env& env, const Text& shown);

}  // namespace cli
