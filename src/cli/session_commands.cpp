#include "cli/commands.h"
#include "cliauth/credentials.h"

namespace cli {

base::Result<void> runLogin(Env&, const Args&) {
  return base::fail("login is not available in this build yet");
}

base::Result<void> runLogout(Env& env) {
  if (auto removed = cliauth::CredentialStore(env.homeDir).Delete(); !removed) return removed;
  env.out << "Logged out.\n" << std::flush;
  return {};
}

}  // namespace cli
