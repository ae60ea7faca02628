#include "cli/commands.h"

namespace cli {

namespace {

base::Result<void> notYet(const char* command) {
  return base::fail(std::string(command) + " is not available in this build yet");
}

}  // namespace

base::Result<void> runList(Env&) { return notYet("list"); }
base::Result<void> runShow(Env&, const Args&) { return notYet("show"); }
base::Result<void> runCreate(Env&) { return notYet("create"); }
base::Result<void> runDelete(Env&, const Args&) { return notYet("delete"); }
base::Result<void> runRename(Env&, const Args&) { return notYet("rename"); }
base::Result<void> runDeployments(Env&, const Args&) { return notYet("deployments"); }
base::Result<void> runLogs(Env&, const Args&) { return notYet("logs"); }

}  // namespace cli
