#pragma once

#include <string>

#include "base/error.h"
#include "cli/collect_files.h"
#include "cli/env.h"

namespace cli {

// The checks a deploy makes before anything is sent. Each names the
// directory as the user typed it, made inert.

// "<dir> does not exist" / "<dir> is not a directory".
base::Result<void> checkIsDirectory(const std::string& dir);

// The home directory, "/" or any directory holding the home directory is
// deployed only with `yes`, or when a person at the terminal says so.
base::Result<void> confirmNotHome(Env& env, const std::string& dir, bool yes);

// Fails, naming the first file and line, when a file to send holds a secret.
base::Result<void> refuseSecrets(const WalkReport& report, const std::string& dir);

// Fails, naming the limits exceeded, when the files to send are over them.
base::Result<void> refuseOverLimits(const WalkReport& report, const std::string& dir);

}  // namespace cli
