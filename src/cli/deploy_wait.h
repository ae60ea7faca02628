#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "apiclient/wire_records.h"
#include "base/error.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cli/linked_instance.h"

namespace cli {

// What deploy does after "Deployed!": nothing, or wait for the build.
struct DeployWait {
  bool wait = false;
  std::chrono::seconds timeout{0};
};

// Deploy's --wait and --timeout, checked before anything is read or sent:
// waiting needs a key or sign-in to read the build with, and goes with
// neither --json nor --dry-run.
base::Result<DeployWait> deployWaitOptions(Env& env, const Invocation& call, bool haveKey);

// The link of the folder being deployed when --site is not given; says on
// the error stream which instance it names.
base::Result<std::optional<LinkedInstance>> deployLink(Env& env, const Invocation& call,
                                                       const std::string& dir,
                                                       const std::string& host);

// A failed deploy to a linked instance, explained when the instance is gone.
base::Error linkedDeployFailure(Env& env, const std::string& host, const std::string& key,
                                const LinkedInstance& linked, base::Error failure);

// Waits for the newest deployment of the instance deployed to: `site` when
// one was named, else the one the reply names.
base::Result<void> waitForDeploy(Env& env, const std::string& host, const std::string& key,
                                 const std::string& site, const apiclient::DeployResponse& reply,
                                 const DeployWait& options);

}  // namespace cli
