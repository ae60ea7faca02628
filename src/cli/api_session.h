#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/env.h"

namespace cli {

// Where a token came from.
enum class TokenSource {
  None,            // nothing to sign in with for this host
  Flag,            // deploy's --key
  Environment,     // PLOVEX_KEY
  CredentialFile,  // the stored sign-in
};

// A command's own choices, which beat the environment: deploy's --host and
// --key, each only when given on the command line.
struct TargetFlags {
  std::optional<std::string> host;
  std::optional<std::string> key;
};

// The host a command talks to and the token it sends there.
struct SignIn {
  std::string host;   // as given or stored, port included, no scheme
  std::string token;  // empty with TokenSource::None
  TokenSource source = TokenSource::None;
  // Set when a stored sign-in exists but belongs to another host, so its
  // token was kept back: the host it belongs to.
  std::optional<std::string> withheldFor;
  // Set when the credential file could not be read: why.
  std::optional<base::Error> loadFailure;
};

// Decides host and token for every command, deploy included.
//
// Host: the command's --host, then PLOVEX_HOST, then the stored host, then
// the built-in host. A --host that names the built-in host counts as not
// given, so a stored host still applies.
// Token: the command's --key when not empty, then PLOVEX_KEY when not empty
// (the credential file is then not read, and its host plays no part); else
// the stored token, but only when the host is the one it was stored for.
SignIn resolveSignIn(Env& env, const TargetFlags& flags = {});

struct APISession {
  apiclient::Client client;
  std::string host;  // the host the client talks to; as given or stored, port included
  TokenSource source = TokenSource::None;
};

// What the user reads after the error when the service refuses the stored
// sign-in.
inline constexpr std::string_view signInRefusedHint =
    "Your sign-in is no longer valid. Run: plovex-cli login";

// The line that follows the error when the service refuses this sign-in's
// token (for Env::refusedCredentialHint); empty for a key typed on the
// command line, which needs no pointing at.
std::string refusedHint(const SignIn& signIn);

// A client for the host and token that resolveSignIn decides. Without a token
// for that host it writes the sign-in hint and returns an exit request with
// status 1.
base::Result<APISession> newAPIClient(Env& env);

// What the user reads for a failed operation: a refusal's message alone,
// anything else with its full context.
std::string apiErrorMessage(const base::Error& error);

}  // namespace cli
