#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/commands.h"
#include "cli/env.h"
#include "cliauth/credentials.h"

namespace cli {

// Where a token came from.
enum class TokenSource {
  None,            // nothing to sign in with for this host
  Flag,            // deploy's --key
  Environment,     // PLOVEX_KEY
  CredentialFile,  // the stored sign-in
};

// A command's own choices, which beat the environment: --host and deploy's
// --key, each only when given on the command line.
struct TargetFlags {
  std::optional<std::string> host;
  std::optional<std::string> key;
};

// The host a command talks to and the token it sends there.
struct SignIn {
  std::string host;   // "name[:port]": no scheme, no path
  std::string token;  // empty with TokenSource::None
  TokenSource source = TokenSource::None;
  // Set when a stored sign-in exists but belongs to another host, so its
  // token was kept back: the host it belongs to.
  std::optional<std::string> withheldFor;
  // Set when the credential file could not be read: why.
  std::optional<base::Error> loadFailure;
};

// The credential file at the place this environment names
// (XDG_CONFIG_HOME or the home directory).
cliauth::CredentialStore credentialStore(const Env& env);

// The host a command talks to before any sign-in is looked at: the
// command's --host, then PLOVEX_HOST; none when neither is given. A host
// that parseHost refuses is a usage error, reported here.
base::Result<std::optional<std::string>> chosenHost(Env& env,
                                                    const std::optional<std::string>& flagHost);

// The host of the stored sign-in (the built-in host when it names none), or
// none without a usable credential file. A file that cannot be read or
// decoded gets its warning line on env.err.
std::optional<std::string> storedHost(Env& env);

// Decides host and token for every command, deploy included.
//
// Host: the command's --host, then PLOVEX_HOST, then the stored host, then
// the built-in host (see chosenHost). A --host that names the built-in host
// counts as not given, so a stored host still applies.
// Token: the command's --key when not empty, then PLOVEX_KEY when not empty
// (the credential file is then not read, and its host plays no part: a key
// never follows a host that some other sign-in stored); else the stored
// token, but only when the host is the one it was stored for. A credential
// file that cannot be used gets its warning line on env.err.
base::Result<SignIn> resolveSignIn(Env& env, const TargetFlags& flags = {});

// What to run to sign in to this host: "plovex-cli login", with
// " --host <host>" unless the host is the built-in one.
std::string loginCommand(std::string_view host);

struct APISession {
  apiclient::Client client;
  std::string host;  // the host the client talks to; as given or stored, port included
  TokenSource source = TokenSource::None;
};

// What the user reads after the error when the service refuses the stored
// sign-in; loginCommand follows it.
inline constexpr std::string_view signInRefusedHint = "Your sign-in is no longer valid. Run: ";

// The line that follows the error when the service refuses this sign-in's
// token (for Env::refusedCredentialHint); empty for a key typed on the
// command line, which needs no pointing at.
std::string refusedHint(const SignIn& signIn);

// A client for the host and token that resolveSignIn decides. Without a token
// for that host it writes the sign-in hint and returns an exit request with
// status 1.
base::Result<APISession> newAPIClient(Env& env, const TargetFlags& flags = {});
// The same for a command whose --host, when given, names the host.
base::Result<APISession> newAPIClient(Env& env, const Invocation& call);

// What the user reads for a failed operation: a refusal's message alone,
// anything else with its full context.
std::string apiErrorMessage(const base::Error& error);

}  // namespace cli
