#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/env.h"

namespace cli {

using Args = std::vector<std::string>;

// One handler per command. Each returns nothing on success or the error whose
// text the user reads after "Error: "; an error carrying base::ExitRequest
// ends the process with its status instead, its text already written.
base::Result<void> runLogin(Env& env, const Args& args);
base::Result<void> runLogout(Env& env);
base::Result<void> runDeploy(Env& env, const Args& args);
base::Result<void> runList(Env& env);
base::Result<void> runShow(Env& env, const Args& args);
base::Result<void> runCreate(Env& env);
base::Result<void> runDelete(Env& env, const Args& args);
base::Result<void> runRename(Env& env, const Args& args);
base::Result<void> runDeployments(Env& env, const Args& args);
base::Result<void> runLogs(Env& env, const Args& args);

}  // namespace cli
