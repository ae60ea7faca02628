#include "cli/api_session.h"

#include "base/build_config.h"
#include "base/host.h"
#include "cliauth/credentials.h"

namespace cli {

base::Result<APISession> newAPIClient(Env& env) {
  auto loaded = cliauth::CredentialStore(env.homeDir).Load(&env.err);
  if (!loaded || !loaded->has_value()) {
    env.err << "Not logged in. Run: plovex-cli login\n";
    // Why a stored sign-in could not be used, when there is one.
    if (!loaded) env.err << loaded.error().message() << "\n";
    return base::fail(base::exitRequest(base::ExitStatus::Failure));
  }
  const cliauth::Credentials& stored = **loaded;
  env.refusedCredentialHint = std::string(signInRefusedHint);
  std::string host = stored.Host.empty() ? std::string(base::defaultServiceHost) : stored.Host;
  return APISession{apiclient::Client::New(base::baseURL(host), stored.Token, env.http()), host};
}

std::string apiErrorMessage(const base::Error& error) {
  if (const auto* refusal = apiclient::asAPIError(error)) return refusal->Message;
  return error.message();
}

}  // namespace cli
