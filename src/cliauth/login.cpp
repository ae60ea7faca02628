/*
 * Signs a user in through the browser, a device code or a password; each way yields an access
 * token that goes to finish, which checks it with the service and stores it. Login tries the
 * browser first and turns to the device code if that fails, except after a denial. Progress and
 * prompts go to deps.err, while deps.out gets just the final success line.
 */
#include "cliauth/login.h"

#include <algorithm>

#include "base/terminal_text.h"
#include "base/try.h"

namespace cliauth {

namespace {

constexpr std::chrono::seconds defaultPollInterval{5};
constexpr std::chrono::seconds slowDownStep{5};
// Bounds on what the service may ask for, so that the clock arithmetic
// cannot overflow; no real device code lives a year or asks for a day's wait.
constexpr int64_t maxExpiresIn = 365LL * 24 * 3600;
constexpr int64_t maxInterval = 24 * 3600;

// False when the error holds no API error, whatever its text says.
bool refusalSays(const base::Error& error, std::string_view word) {
  const auto* refusal = apiclient::asAPIError(error);
  return refusal != nullptr && refusal->Message.find(word) != std::string::npos;
}

// Verifies the token with the service, then keeps it with the host as typed.
base::Result<void> finish(const SignInDeps& deps, const std::string& baseURL,
                          const std::string& host, const std::string& token) {
  // Nothing is saved until the service accepts the token, so a failed check leaves the stored
  // credentials as they were.
  PLOVEX_TRY_ASSIGN(
      auto user,
      base::withContext("verifying token", apiclient::Client::New(baseURL, token, deps.http).Me()));
  if (!user) return base::fail("verifying token: no user in reply");
  PLOVEX_TRY(base::withContext("saving credentials", deps.store.Save({host, token})));
  deps.out << "Logged in as " << cli::Inert::line(user->Email) << "\n";
  return {};
}

}  // namespace

base::Result<std::string> deviceCodeToken(const SignInDeps& deps, const apiclient::Client& client) {
  PLOVEX_TRY_ASSIGN(auto device,
                    base::withContext("requesting device code", client.DeviceAuthorize()));

  deps.err << "\nTo sign in, visit: " << cli::Inert::line(device.VerificationURI) << "\n"
           << "And enter code:   " << cli::Inert::line(device.UserCode) << "\n\n";
  // The printed address and code are enough when no browser opens.
  (void)deps.openBrowser(device.VerificationURI + "?code=" + device.UserCode);

  // An ExpiresIn of 0 puts the deadline at the present, and the loop then ends before its first
  // poll.
  platform::Clock::TimePoint deadline =
      deps.clock.now() + std::chrono::seconds(std::min(device.ExpiresIn, maxExpiresIn));
  std::chrono::milliseconds interval = std::chrono::seconds(std::min(device.Interval, maxInterval));
  deps.err << "Waiting for authorization...";
  // An interval of 0 would poll without pause, so it becomes 5 seconds; 1 second is kept.
  if (interval < std::chrono::seconds(1)) interval = defaultPollInterval;

  for (;;) {
    // The deadline is checked before the sleep, not after it. With 12 seconds to live and an
    // interval of 5, polls come at about 5, 10 and 15 seconds, and then the code counts as
    // expired.
    if (deps.clock.now() >= deadline) {
      deps.err << " expired!\n";
      return base::fail("device code expired");
    }
    deps.clock.sleep(interval);
    auto token = client.TokenDeviceCode(device.DeviceCode);
    if (token) {
      deps.err << " done!\n";
      return token->AccessToken;
    }
    if (refusalSays(token.error(), "authorization_pending")) {
      deps.err << ".";
    } else if (refusalSays(token.error(), "slow_down")) {
      // The longer interval stays for all later polls: two such replies take 5 seconds to 15.
      interval += slowDownStep;
      deps.err << ".";
    } else {
      // Any other error, a failed connection included, ends the sign-in without a retry.
      deps.err << "\n";
      return base::failWrapped("polling for token", token.error());
    }
  }
}

base::Result<void> Login(const SignInDeps& deps, const std::string& host) {
  std::string baseURL = apiBaseURL(host);
  auto client = apiclient::Client::NewUnauthenticated(baseURL, deps.http);
  auto token = loginAuthorizationCode(deps, host, client);
  // A denial is told by its payload, not its message. It must stop here, or the user who just
  // refused would be asked again with a device code.
  if (!token && token.error().payload<SignInDenied>() != nullptr) return base::fail(token.error());
  if (!token) {
    deps.err << "Browser login failed: " << cli::Inert::text(token.error().message()) << "\n"
             << "Falling back to device code flow...\n";
    token = deviceCodeToken(deps, client);
    if (!token) return base::fail(token.error());
  }
  return finish(deps, baseURL, host, *token);
}

base::Result<void> LoginDeviceCode(const SignInDeps& deps, const std::string& host) {
  std::string baseURL = apiBaseURL(host);
  PLOVEX_TRY_ASSIGN(
      auto token, deviceCodeToken(deps, apiclient::Client::NewUnauthenticated(baseURL, deps.http)));
  return finish(deps, baseURL, host, token);
}

// The password serves for this one request; finish receives only the token, and a failure has no
// fallback.
base::Result<void> LoginPassword(const SignInDeps& deps, const std::string& host,
                                 const std::string& email, const std::string& password) {
  std::string baseURL = apiBaseURL(host);
  auto client = apiclient::Client::NewUnauthenticated(baseURL, deps.http);
  PLOVEX_TRY_ASSIGN(auto token,
                    base::withContext("login failed", client.TokenPassword(email, password)));
  return finish(deps, baseURL, host, token.AccessToken);
}

}  // namespace cliauth
