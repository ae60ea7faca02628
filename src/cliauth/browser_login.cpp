#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/format.h"
#include "base/host.h"
#include "base/sha256.h"
#include "base/try.h"
#include "base/url_query.h"
#include "cliauth/login.h"

namespace cliauth {

namespace {

constexpr size_t stateBytes = 16;
// 32 bytes make a verifier of 43 characters, the shortest that PKCE allows.
constexpr size_t verifierBytes = 32;

const char successPage[] =
    "<html><body><h2>Success!</h2><p>You can close this page and return to your "
    "terminal.</p></body></html>";
const char invalidStatePage[] =
    "<html><body><h2>Error</h2><p>Invalid state parameter.</p></body></html>";
const char noCodePage[] =
    "<html><body><h2>Error</h2><p>No authorization code received.</p></body></html>";
const char deniedPage[] =
    "<html><body><h2>Sign-in denied</h2><p>You can close this page; nothing was signed "
    "in.</p></body></html>";

// Room for exactly one result. The flow takes the first; a request that finds
// the slot full is answered but its result is dropped, so it never holds up
// the flow, the server's closing or the end of the process.
class ResultSlot {
 public:
  void offer(CallbackResult result) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (result_) return;
      result_ = std::move(result);
    }
    ready_.notify_all();
  }

  std::optional<CallbackResult> take(platform::Clock& clock, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!clock.waitFor(lock, ready_, timeout, [this] { return result_.has_value(); })) {
      return std::nullopt;
    }
    return std::move(result_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<CallbackResult> result_;
};

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// A span of whole seconds the way people read it: "2m0s", "45s".
std::string spanText(std::chrono::milliseconds span) {
  long long seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
  if (seconds < 60) return base::format("%llds", seconds);
  return base::format("%lldm%llds", seconds / 60, seconds % 60);
}

}  // namespace

std::string apiBaseURL(std::string_view host) { return base::baseURL(host); }

std::string codeChallengeFor(std::string_view verifier) {
  auto digest = base::sha256(verifier);
  return base::base64UrlNoPad(
      std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

base::Result<CodeProof> newCodeProof(
    const std::function<base::Result<std::string>(size_t count)>& randomBytes) {
  PLOVEX_TRY_ASSIGN(auto random, randomBytes(verifierBytes));
  std::string verifier = base::base64UrlNoPad(random);
  std::string challenge = codeChallengeFor(verifier);
  return CodeProof{std::move(verifier), std::move(challenge)};
}

std::string authorizeURL(std::string_view host, std::string_view redirectURI,
                         std::string_view state, std::string_view codeChallenge) {
  bool loopback = base::isLoopbackHost(host);
  std::string url = loopback ? "http://" : "https://app.";
  url += host;
  // The redirect URI stands unencoded: the service reads it as is.
  url += "/authorize?response_type=code&redirect_uri=";
  url += redirectURI;
  url += "&state=";
  url += state;
  if (!codeChallenge.empty()) {
    url += "&code_challenge=";
    url += codeChallenge;
    url += "&code_challenge_method=S256";
  }
  return url;
}

CallbackOutcome handleCallback(std::string_view rawQuery, std::string_view expectedState) {
  std::string state = base::queryValue(rawQuery, "state").value_or("");
  std::string code = base::queryValue(rawQuery, "code").value_or("");
  if (state != expectedState) return {{400, "", invalidStatePage}, std::nullopt};
  // The person said no: that ends the sign-in, with no other way tried.
  if (base::queryValue(rawQuery, "error").value_or("") == "access_denied") {
    return {{200, "text/html", deniedPage},
            CallbackResult{
                "", base::Error::withPayload("sign-in was denied in the browser", SignInDenied{})}};
  }
  if (code.empty()) {
    return {{400, "", noCodePage}, CallbackResult{"", base::Error("no code received")}};
  }
  return {{200, "text/html", successPage}, CallbackResult{code, std::nullopt}};
}

base::Result<std::string> loginAuthorizationCode(const SignInDeps& deps, const std::string& host,
                                                 const apiclient::Client& client,
                                                 std::chrono::milliseconds timeout) {
  PLOVEX_TRY_ASSIGN(auto random,
                    base::withContext("generating state", deps.randomBytes(stateBytes)));
  std::string state = hexOf(random);
  PLOVEX_TRY_ASSIGN(auto proof,
                    base::withContext("generating code verifier", newCodeProof(deps.randomBytes)));

  auto slot = std::make_shared<ResultSlot>();
  PLOVEX_TRY_ASSIGN(auto server,
                    base::withContext("starting local server",
                                      platform::LoopbackServer::start(
                                          "/callback", [slot, state](const std::string& query) {
                                            CallbackOutcome outcome = handleCallback(query, state);
                                            if (outcome.result)
                                              slot->offer(std::move(*outcome.result));
                                            return outcome.answer;
                                          })));
  // The server closes when it goes out of scope, on every way out.

  std::string redirectURI = base::format("http://127.0.0.1:%d/callback", server->port());
  std::string url = authorizeURL(host, redirectURI, state, proof.challenge);

  deps.err << "Opening browser to log in...\n";
  // The URL is not shown on failure: it stops working as this attempt ends, at once.
  PLOVEX_TRY(base::withContext("could not open browser", deps.openBrowser(url)));
  deps.err << "If the browser didn't open, visit:\n  " << cli::Inert::line(url) << "\n";

  std::optional<CallbackResult> result = slot->take(deps.clock, timeout);
  if (!result) return base::fail("login timed out after " + spanText(timeout));
  if (result->err) return base::fail(*result->err);

  PLOVEX_TRY_ASSIGN(auto token,
                    base::withContext("exchanging code for token",
                                      client.TokenAuthorizationCode(result->code, proof.verifier)));
  return token.AccessToken;
}

}  // namespace cliauth
