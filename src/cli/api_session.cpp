/*
 * Works out which host a command talks to and which token it sends there, then builds the API
 * client from both. Flags, environment and the stored sign-in meet in one resolving step, and a
 * missing token becomes a login hint and an exit request when the client is made. A refused host
 * or an unusable credential file is reported on env.err where it is found, so callers need not
 * report it again.
 */
#include "cli/api_session.h"

#include "base/build_config.h"
#include "base/host.h"
#include "base/terminal_text.h"
#include "base/try.h"

namespace cli {

namespace {

// Treats an empty variable like an unset one, so an empty PLOVEX_HOST or PLOVEX_KEY lets the next
// source decide.
std::optional<std::string> nonEmptyVar(const Env& env, std::string_view name) {
  auto value = env.getenv(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The host as parseHost leaves it; a refusal is written with where the text
// came from and ends the command with the usage status.
base::Result<std::string> parsedHost(Env& env, Words origin, const std::string& text) {
  auto host = base::parseHost(text);
  if (!host) {
    env.err << "Error: " << origin << ": " << Inert::line(host.error().message()) << "\n";
    // The message is already written, so the failure carries only the exit request and callers can
    // pass it on as it is.
    return base::fail(base::exitRequest(base::ExitStatus::Usage));
  }
  return host;
}

// The stored sign-in, its host made "name[:port]"; none without a usable
// file (the reason in `failure`, a warning for an unusable file on env.err).
std::optional<cliauth::Credentials> loadStored(Env& env, std::optional<base::Error>& failure) {
  auto store = credentialStore(env);
  auto loaded = store.Load(&env.err);
  if (!loaded) {
    env.err << Inert::text(cliauth::unusableFileWarning(loaded.error()));
    failure = loaded.error();
    return std::nullopt;
  }
  // The load succeeded but holds no sign-in. `failure` stays unset, which tells this case apart
  // from a file that could not be used.
  if (!loaded->has_value()) return std::nullopt;
  cliauth::Credentials stored = std::move(**loaded);
  if (stored.Host.empty()) {
    stored.Host = std::string(base::defaultServiceHost);
    return stored;
  }
  // Puts the stored host through the same parser as a typed one, because resolveSignIn compares
  // the two as plain strings.
  auto host = base::parseHost(stored.Host);
  if (!host) {
    auto path = store.Path();
    base::Error unusable = base::Error::withPayload(
        "parse credentials: " + host.error().message(),
        cliauth::UnusableCredentialFile{path.value_or("credentials.json"), host.error().message()});
    env.err << Inert::text(cliauth::unusableFileWarning(unusable));
    failure = std::move(unusable);
    return std::nullopt;
  }
  stored.Host = std::move(*host);
  return stored;
}

}  // namespace

cliauth::CredentialStore credentialStore(const Env& env) {
  return cliauth::CredentialStore(env.homeDir, nonEmptyVar(env, "XDG_CONFIG_HOME"));
}

base::Result<std::optional<std::string>> chosenHost(Env& env,
                                                    const std::optional<std::string>& flagHost) {
  // A given --host is final here, even when empty: it goes to the parser and PLOVEX_HOST is not
  // consulted.
  if (flagHost) {
    PLOVEX_TRY_ASSIGN(auto host, parsedHost(env, "--host", *flagHost));
    return std::optional<std::string>(std::move(host));
  }
  if (auto fromEnv = nonEmptyVar(env, "PLOVEX_HOST")) {
    PLOVEX_TRY_ASSIGN(auto host, parsedHost(env, "PLOVEX_HOST", *fromEnv));
    return std::optional<std::string>(std::move(host));
  }
  return std::optional<std::string>();
}

std::optional<std::string> storedHost(Env& env) {
  // Required by loadStored but not passed on; the warning has been written by then.
  std::optional<base::Error> failure;
  auto stored = loadStored(env, failure);
  if (!stored) return std::nullopt;
  return std::move(stored->Host);
}

base::Result<SignIn> resolveSignIn(Env& env, const TargetFlags& flags) {
  PLOVEX_TRY_ASSIGN(auto chosen, chosenHost(env, flags.host));
  // Typed or not, the built-in host leaves room for the stored one.
  if (flags.host && chosen == base::defaultServiceHost) {
    // Asks again without the flag, so PLOVEX_HOST may decide. If it is not set, chosen becomes
    // empty and the stored host can take over below. A PLOVEX_HOST that names the built-in host is
    // not undone this way.
    PLOVEX_TRY_ASSIGN(chosen, chosenHost(env, std::nullopt));
  }
  SignIn signIn;
  // Holds for the returns that come before the store is read, and when the store has nothing
  // usable.
  signIn.host = chosen.value_or(std::string(base::defaultServiceHost));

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

  // Reached only without a usable key. The reason for a failed load stays in signIn, where
  // newAPIClient looks for it.
  auto stored = loadStored(env, signIn.loadFailure);
  if (!stored) return signIn;
  signIn.host = chosen.value_or(stored->Host);
  // The stored token only ever goes to the host it was issued for.
  if (signIn.host != stored->Host) {
    // Happens only when a host was chosen, since otherwise the stored host was just taken over.
    // The source stays None, so newAPIClient treats this as not logged in.
    signIn.withheldFor = stored->Host;
    return signIn;
  }
  signIn.token = std::move(stored->Token);
  signIn.source = TokenSource::CredentialFile;
  return signIn;
}

std::string loginCommand(std::string_view host) {
  std::string command = "plovex-cli login";
  if (host != base::defaultServiceHost) {
    command += " --host ";
    command += host;
  }
  return command;
}

std::string refusedHint(const SignIn& signIn) {
  switch (signIn.source) {
    case TokenSource::CredentialFile:
      return std::string(signInRefusedHint) + loginCommand(signIn.host);
    case TokenSource::Environment:
      return "PLOVEX_KEY was refused by " + signIn.host;
    case TokenSource::Flag:
    // newAPIClient returns before asking for a hint when the source is None.
    case TokenSource::None:
      break;
  }
  return "";
}

base::Result<APISession> newAPIClient(Env& env, const TargetFlags& flags) {
  PLOVEX_TRY_ASSIGN(auto resolved, resolveSignIn(env, flags));
  SignIn& signIn = resolved;
  if (signIn.source == TokenSource::None) {
    // The short wording is for the built-in host with no token held back. Otherwise the host is
    // named, so that a user signed in elsewhere sees which one lacks a sign-in.
    if (!signIn.withheldFor && signIn.host == base::defaultServiceHost) {
      env.err << "Not logged in. Run: " << Inert::line(loginCommand(signIn.host)) << "\n";
    } else {
      env.err << "Not logged in to " << Inert::line(signIn.host)
              << ". Run: " << Inert::line(loginCommand(signIn.host)) << "\n";
    }
    // Why a stored sign-in could not be used, unless its warning said so.
    if (signIn.loadFailure && !cliauth::isUnusableCredentialFile(*signIn.loadFailure)) {
      env.err << Inert::line(signIn.loadFailure->message()) << "\n";
    }
    return base::fail(base::exitRequest(base::ExitStatus::Failure));
  }
  // Set anew for each client, so an earlier sign-in's hint does not linger; with a --key it
  // becomes empty.
  env.refusedCredentialHint = refusedHint(signIn);
  return APISession{
      apiclient::Client::New(base::baseURL(signIn.host), std::move(signIn.token), env.http()),
      signIn.host, signIn.source};
}

base::Result<APISession> newAPIClient(Env& env, const Invocation& call) {
  TargetFlags flags;
  // Without a typed --host the field stays unset, which leaves the choice to PLOVEX_HOST and the
  // store. This overload passes no key on.
  if (call.isGiven("host")) flags.host = call.text("host");
  return newAPIClient(env, flags);
}

std::string apiErrorMessage(const base::Error& error) {
  if (const auto* refusal = apiclient::asAPIError(error)) return refusal->Message;
  return error.message();
}

}  // namespace cli
