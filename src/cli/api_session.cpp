#include "cli/api_session.h"

#include "base/build_config.h"
#include "base/host.h"
#include "cliauth/credentials.h"

namespace cli {

namespace {

std::optional<std::string> nonEmptyVar(Env& env, std::string_view name) {
  auto value = env.getenv(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

SignIn resolveSignIn(Env& env, const TargetFlags& flags) {
  std::optional<std::string> chosenHost = flags.host;
  if (chosenHost && *chosenHost == base::defaultServiceHost) chosenHost.reset();
  if (!chosenHost) chosenHost = nonEmptyVar(env, "PLOVEX_HOST");
  SignIn signIn;
  signIn.host = chosenHost.value_or(std::string(base::defaultServiceHost));

  if (flags.key && !flags.key->empty()) {
    signIn.token = *flags.key;
    signIn.source = TokenSource::Flag;
    return signIn;
  }
  // An empty --key means "no key given here": neither the environment nor
  // the store is overruled by it.
  if (!flags.key) {
    if (auto key = nonEmptyVar(env, "PLOVEX_KEY")) {
      signIn.token = *key;
      signIn.source = TokenSource::Environment;
      return signIn;
    }
  }

  auto loaded = cliauth::CredentialStore(env.homeDir).Load(&env.err);
  if (!loaded) {
    signIn.loadFailure = loaded.error();
    return signIn;
  }
  if (!loaded->has_value()) return signIn;
  const cliauth::Credentials& stored = **loaded;
  std::string storedHost =
      stored.Host.empty() ? std::string(base::defaultServiceHost) : stored.Host;
  signIn.host = chosenHost.value_or(storedHost);
  // The stored token only ever goes to the host it was issued for.
  if (signIn.host != storedHost) {
    signIn.withheldFor = storedHost;
    return signIn;
  }
  signIn.token = stored.Token;
  signIn.source = TokenSource::CredentialFile;
  return signIn;
}

std::string refusedHint(const SignIn& signIn) {
  switch (signIn.source) {
    case TokenSource::CredentialFile:
      return std::string(signInRefusedHint);
    case TokenSource::Environment:
      return "PLOVEX_KEY was refused by " + signIn.host;
    case TokenSource::Flag:
    case TokenSource::None:
      break;
  }
  return "";
}

base::Result<APISession> newAPIClient(Env& env) {
  SignIn signIn = resolveSignIn(env);
  if (signIn.source == TokenSource::None) {
    if (!signIn.withheldFor && signIn.host == base::defaultServiceHost) {
      env.err << "Not logged in. Run: plovex-cli login\n";
    } else {
      env.err << "Not logged in to " << signIn.host << ". Run: plovex-cli login --host "
              << signIn.host << "\n";
    }
    // Why a stored sign-in could not be used, when there is one.
    if (signIn.loadFailure) env.err << signIn.loadFailure->message() << "\n";
    return base::fail(base::exitRequest(base::ExitStatus::Failure));
  }
  env.refusedCredentialHint = refusedHint(signIn);
  return APISession{
      apiclient::Client::New(base::baseURL(signIn.host), std::move(signIn.token), env.http()),
      signIn.host, signIn.source};
}

std::string apiErrorMessage(const base::Error& error) {
  if (const auto* refusal = apiclient::asAPIError(error)) return refusal->Message;
  return error.message();
}

}  // namespace cli
