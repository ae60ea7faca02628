#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/text_output.h"
#include "cliauth/credentials.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/loopback_server.h"

namespace cliauth {

// What the sign-in flows need from outside. Only the "Logged in as" line goes
// to `out`; instructions and progress go to `err`, so that the output of a
// sign-in can be piped or captured without them.
struct SignInDeps {
  // Views of the streams: writing through them changes no member here.
  mutable cli::TextOutput out;
  mutable cli::TextOutput err;
  platform::HttpTransport& http;
  const CredentialStore& store;
  std::function<base::Result<void>(const std::string& url)> openBrowser;
  platform::Clock& clock;
  std::function<base::Result<std::string>(size_t count)> randomBytes;
};

// How long browser sign-in waits for the browser to come back.
inline constexpr std::chrono::seconds browserTimeout{120};

// "<scheme>://<host>", http only for a loopback host.
std::string apiBaseURL(std::string_view host);

// The service's authorize page for this attempt: on the host itself for a
// loopback host, else on its "app." subdomain over https. With a code
// challenge, it asks for proof of the verifier (S256) at the exchange.
std::string authorizeURL(std::string_view host, std::string_view redirectURI,
                         std::string_view state, std::string_view codeChallenge = "");

// PKCE (S256): a verifier drawn afresh for every attempt, and the challenge
// that the authorize URL carries, BASE64URL(SHA256(verifier)) without '='.
struct CodeProof {
  std::string verifier;
  std::string challenge;
};
// From 32 random bytes: a 43-character verifier of unreserved characters.
base::Result<CodeProof> newCodeProof(
    const std::function<base::Result<std::string>(size_t count)>& randomBytes);
std::string codeChallengeFor(std::string_view verifier);

// Carried by the error of a sign-in that the person refused in the browser.
struct SignInDenied {};

// What the callback handler hands to the waiting flow.
struct CallbackResult {
  std::string code;
  std::optional<base::Error> err;
};

// The answer to one request to /callback and the result it produces. A
// request without this attempt's state produces none: anything on this
// machine can reach the port, so only the right state may end the wait.
struct CallbackOutcome {
  platform::HttpAnswer answer;
  std::optional<CallbackResult> result;
};
CallbackOutcome handleCallback(std::string_view rawQuery, std::string_view expectedState);

// The browser flow: returns the access token.
base::Result<std::string> loginAuthorizationCode(
    const SignInDeps& deps, const std::string& host, const apiclient::Client& client,
    std::chrono::milliseconds timeout = browserTimeout);

// The device-code flow: returns the access token.
base::Result<std::string> deviceCodeToken(const SignInDeps& deps, const apiclient::Client& client);

// The three ways to sign in. Each verifies the token it gets, saves the host
// and the token, and prints "Logged in as <email>". Login tries the browser
// first and falls back to the device code, unless the person denied the
// sign-in in the browser.
base::Result<void> Login(const SignInDeps& deps, const std::string& host);
base::Result<void> LoginDeviceCode(const SignInDeps& deps, const std::string& host);
base::Result<void> LoginPassword(const SignInDeps& deps, const std::string& host,
                                 const std::string& email, const std::string& password);

}  // namespace cliauth
