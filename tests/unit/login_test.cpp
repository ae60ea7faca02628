/*
 * Exercises signing in at two levels: the single steps and flows called directly, and the login
 * command run with arguments and input. A TestEnv supplies the surroundings: queued replies answer
 * requests in order, the clock records sleeps and the opened URLs are kept. The queue therefore
 * has to follow the flow under test: a device code reply, one reply for each poll, then the user
 * lookup, or a token reply followed by that lookup. The callback server of the browser flow is
 * real and is reached over loopback with httplib. Sign-in runs keep prompts and progress on
 * standard error, so that standard output holds just the result.
 */
#include "cliauth/login.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "base/build_config.h"
#include "support/test_env.h"

namespace {

using testing_support::readWhole;
using testing_support::TestEnv;

platform::HttpResponse reply(long status, std::string body) {
  return platform::HttpResponse{status, std::move(body), false};
}

// A failure to connect is an error Result carrying a Transport payload, unlike a reply with a bad
// status, which is a successful Result. Callers put their own context in front of this text.
base::Result<platform::HttpResponse> unreachable() {
  return base::fail(
      base::Error::withPayload("POST \"http://h/api/v1/auth/token\": Couldn't connect to server",
                               platform::HttpFailure{platform::HttpFailureStage::Transport}));
}

// Both times are in seconds. The codes and the address are fixed because the tests expect them
// word for word in the printed instructions and in the opened URL.
const std::string deviceReply(int interval, int expiresIn) {
  return R"({"device_code":"dev-123","user_code":"ABCD-EFGH",)"
         R"("verification_uri":"http://127.0.0.1:9/device","expires_in":)" +
         std::to_string(expiresIn) + R"(,"interval":)" + std::to_string(interval) + "}";
}

// Each test gets a new fixture. The environment must stay the first member: the members after it
// are built from it in order of declaration, and are destroyed before it.
struct SignInTest : ::testing::Test {
  TestEnv t;
  // The home folder comes from a function, which here names the temporary one, so the credentials
  // of whoever runs the tests are not touched.
  cliauth::CredentialStore store{[this]() -> base::Result<std::string> { return t.home.path(); }};
  cliauth::SignInDeps deps{
      t.out, t.err, t.transport, store, t.env.openBrowser, t.clock, t.env.randomBytes};
  apiclient::Client client = apiclient::Client::NewUnauthenticated("http://h", t.transport);

  std::string credentialFile() { return t.home / ".config/plovex/credentials.json"; }
};

TEST_F(SignInTest, DeviceCodePollingRules) {
  struct Case {
    std::string name;
    int interval;
    int expiresIn;
    std::vector<base::Result<platform::HttpResponse>> polls;
    std::vector<int> sleeps;  // seconds
    std::string waiting;      // the waiting line's end
    std::string error;        // empty: success
  };
  const auto pending = reply(400, R"({"error":"authorization_pending"})");
  const auto slow = reply(400, R"({"error":"slow_down"})");
  // Not JSON, and it names both conditions, so the case using it shows which one is looked at
  // first.
  const auto both = reply(400, "authorization_pending and slow_down");
  const auto token = reply(200, R"({"access_token":"tok"})");
  // A sleep comes before each poll, so the two counts agree. An interval of 0 or less becomes 5
  // seconds, and each slow_down adds 5: 2, 7, 12. The deadline is checked before a sleep, not
  // after it: with 12 seconds to live and an interval of 5, polls still go out at 5, 10 and 15
  // seconds, and only then does the code expire. Each answer that keeps the wait going prints one
  // dot.
  const Case cases[] = {
      {"interval 0 means 5s", 0, 600, {pending, token}, {5, 5}, ". done!\n", ""},
      {"interval 1 stays 1s", 1, 600, {pending, pending, token}, {1, 1, 1}, ".. done!\n", ""},
      {"negative interval", -3, 600, {token}, {5}, " done!\n", ""},
      {"slow down grows", 2, 600, {slow, slow, token}, {2, 7, 12}, ".. done!\n", ""},
      {"pending wins over slow down", 2, 600, {both, token}, {2, 2}, ". done!\n", ""},
      {"expired before any poll", 5, 0, {}, {}, " expired!\n", "device code expired"},
      {"expires while waiting",
       5,
       12,
       {pending, pending, pending},
       {5, 5, 5},
       "... expired!\n",
       "device code expired"},
      {"denied",
       5,
       600,
       {reply(400, R"({"error":"access_denied"})")},
       {5},
       "\n",
       "polling for token: api error 400: access_denied"},
      {"unreachable",
       5,
       600,
       {unreachable()},
       {5},
       "\n",
       "polling for token: http request: POST \"http://h/api/v1/auth/token\": Couldn't connect to "
       "server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own environment, since output, sleeps and requests pile up in it and are
    // compared whole below.
    TestEnv e;
    // The first reply answers the request for a device code; those for the polls must come after
    // it.
    e.transport.queued = {reply(200, deviceReply(c.interval, c.expiresIn))};
    for (const auto& poll : c.polls) e.transport.queued.push_back(poll);
    cliauth::CredentialStore s([&e]() -> base::Result<std::string> { return e.home.path(); });
    cliauth::SignInDeps d{
        e.out, e.err, e.transport, s, e.env.openBrowser, e.clock, e.env.randomBytes};
    auto result =
        cliauth::deviceCodeToken(d, apiclient::Client::NewUnauthenticated("http://h", e.transport));
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(*result, "tok");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
    EXPECT_EQ(e.err.str(),
              "\nTo sign in, visit: http://127.0.0.1:9/device\n"
              "And enter code:   ABCD-EFGH\n\n"
              "Waiting for authorization..." +
                  c.waiting);
    EXPECT_EQ(e.out.str(), "");
    std::vector<int> slept;
    // The recorded sleeps count milliseconds, while the table is in seconds.
    for (auto d : e.clock.sleeps) slept.push_back(static_cast<int>(d.count() / 1000));
    EXPECT_EQ(slept, c.sleeps);
    // The browser is offered the address with the code already filled in, while the printed text
    // keeps the two apart for typing on another device. This happens even when the code has
    // expired before the first poll.
    EXPECT_EQ(e.openedURLs, std::vector<std::string>{"http://127.0.0.1:9/device?code=ABCD-EFGH"});
    // Every poll sends the device code grant.
    for (size_t i = 1; i < e.transport.requests.size(); ++i) {
      // Request 0 asked for the device code, so the polls start at index 1.
      EXPECT_EQ(
          *e.transport.requests[i].body,
          R"({"device_code":"dev-123","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
    }
  }
}

TEST_F(SignInTest, DeviceCodeTimingFromTheServiceIsBounded) {
  // Values this large would overflow the clock arithmetic.
  t.transport.queued = {
      reply(200, R"({"device_code":"d","user_code":"u","verification_uri":"http://v",)"
                 R"("expires_in":9223372036854775807,"interval":9223372036854775807})"),
      reply(200, R"({"access_token":"tok"})")};
  // Both numbers are the largest signed 64-bit value, so adding either to the current time would
  // overflow. Bounding has to leave a deadline late enough for one poll, or the token would not be
  // fetched.
  auto result = cliauth::deviceCodeToken(deps, client);
  ASSERT_TRUE(result) << result.error().message();
  ASSERT_EQ(t.clock.sleeps.size(), 1u);
  // The wait between polls is cut to a day, however long the service asks for.
  EXPECT_EQ(t.clock.sleeps[0], std::chrono::hours(24));
}

TEST_F(SignInTest, DeviceCodeRequestFailure) {
  t.transport.reply = reply(500, "down");
  auto result = cliauth::deviceCodeToken(deps, client);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "requesting device code: api error 500: down");
  // There is no code to show yet, so the failure comes back in the result and nothing is printed.
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(t.err.str(), "");
}

TEST(AuthorizeURL, SchemeAndPrefix) {
  struct Case {
    std::string host;
    std::string start;
  };
  // Local hosts get plain http and no "app." in front; other hosts get https and the prefix. The
  // comparison is exact in case, so LOCALHOST counts as remote, and it covers the whole name, so
  // localhost.example.com is not taken for local.
  const Case cases[] = {
      {"localhost", "http://localhost/authorize?"},
      {"localhost:8080", "http://localhost:8080/authorize?"},
      {"127.0.0.1:9", "http://127.0.0.1:9/authorize?"},
      {"LOCALHOST", "https://app.LOCALHOST/authorize?"},
      {"localhost.example.com", "https://app.localhost.example.com/authorize?"},
      {"plovex.dev", "https://app.plovex.dev/authorize?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // The redirect address goes into the query as it is, without percent-encoding. Without a
    // challenge as the last argument, both challenge parameters are left out.
    EXPECT_EQ(cliauth::authorizeURL(c.host, "http://127.0.0.1:5/callback", "abc"),
              c.start + "response_type=code&redirect_uri=http://127.0.0.1:5/callback&state=abc");
    EXPECT_EQ(cliauth::authorizeURL(c.host, "http://127.0.0.1:5/callback", "abc", "chal"),
              c.start +
                  "response_type=code&redirect_uri=http://127.0.0.1:5/callback&state=abc"
                  "&code_challenge=chal&code_challenge_method=S256");
  }
}

TEST(CodeProof, FreshVerifierAndItsS256Challenge) {
  // The example of the PKCE standard.
  EXPECT_EQ(cliauth::codeChallengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

  std::vector<size_t> asked;
  int draw = 0;
  auto random = [&](size_t count) -> base::Result<std::string> {
    asked.push_back(count);
    // Each draw repeats a different byte, 0xF0 and then 0xF1, so two proofs can be equal only if
    // one draw were reused.
    return std::string(count, static_cast<char>(0xF0 + draw++));
  };
  auto first = cliauth::newCodeProof(random);
  auto second = cliauth::newCodeProof(random);
  ASSERT_TRUE(first && second);
  // One draw of 32 bytes per proof: the verifier takes its randomness from a single call, and the
  // challenge needs none.
  EXPECT_EQ(asked, (std::vector<size_t>{32, 32}));
  EXPECT_NE(first->verifier, second->verifier);
  for (const auto* proof : {&*first, &*second}) {
    // 32 bytes are 256 bits; at 6 bits a character that makes 43 characters of base64url once the
    // padding is left off. It is also the shortest verifier PKCE allows.
    EXPECT_EQ(proof->verifier.size(), 43u);
    EXPECT_EQ(proof->verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos)
        << proof->verifier;
    EXPECT_EQ(proof->challenge, cliauth::codeChallengeFor(proof->verifier));
  }

  auto failing = [](size_t) -> base::Result<std::string> { return base::fail("no entropy"); };
  // An error from the random source comes back unchanged, so no proof is made from missing bytes.
  EXPECT_EQ(cliauth::newCodeProof(failing).error().message(), "no entropy");
}

TEST(HandleCallback, Answers) {
  struct Case {
    std::string query;
    int status;
    std::string contentType;
    std::string body;
    bool ends;  // the request produces a result, which ends the wait
    std::string code;
    std::string error;
  };
  const std::string success =
      "<html><body><h2>Success!</h2><p>You can close this page and return to your "
      "terminal.</p></body></html>";
  const std::string badState =
      "<html><body><h2>Error</h2><p>Invalid state parameter.</p></body></html>";
  const std::string noCode =
      "<html><body><h2>Error</h2><p>No authorization code received.</p></body></html>";
  const std::string denied =
      "<html><body><h2>Sign-in denied</h2><p>You can close this page; nothing was signed "
      "in.</p></body></html>";
  // Values are decoded as form data: "c%2B1+x" becomes "c+1 x". When a parameter is repeated, the
  // first one counts, and the state must match in full, so "s1x" fails against "s1". An empty code
  // is the same as none. Of the errors, access_denied has its own page and message, while
  // server_error ends as a missing code.
  const Case cases[] = {
      {"state=s1&code=c%2B1+x", 200, "text/html", success, true, "c+1 x", ""},
      {"code=c&state=s1&state=other", 200, "text/html", success, true, "c", ""},
      // Anything on this machine may call; only the right state ends the wait.
      {"", 400, "", badState, false, "", ""},
      {"state=s2&code=c", 400, "", badState, false, "", ""},
      {"state=s1x&code=c", 400, "", badState, false, "", ""},
      {"state=s1", 400, "", noCode, true, "", "no code received"},
      {"state=s1&code=&error=server_error", 400, "", noCode, true, "", "no code received"},
      {"state=s1&error=access_denied", 200, "text/html", denied, true, "",
       "sign-in was denied in the browser"},
      // A denial without this attempt's state is a neighbour's guess.
      {"state=s2&error=access_denied", 400, "", badState, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto outcome = cliauth::handleCallback(c.query, "s1");
    EXPECT_EQ(outcome.answer.status, c.status);
    EXPECT_EQ(outcome.answer.contentType, c.contentType);
    EXPECT_EQ(outcome.answer.body, c.body);
    // The code and error below are read through this optional, so a mismatch must stop the test
    // here.
    ASSERT_EQ(outcome.result.has_value(), c.ends);
    if (!c.ends) continue;
    EXPECT_EQ(outcome.result->code, c.code);
    // On success err is unset; the empty text stands for that in the table.
    EXPECT_EQ(outcome.result->err ? outcome.result->err->message() : "", c.error);
  }
}

TEST_F(SignInTest, BrowserFlowTimesOutWithoutWaitingTwoMinutes) {
  // The default browser of the environment records the URL but does not visit it, so no callback
  // arrives and the wait runs out on the test clock.
  auto result = cliauth::loginAuthorizationCode(deps, "plovex.dev", client);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "login timed out after 2m0s");
  ASSERT_EQ(t.openedURLs.size(), 1u);
  const std::string& url = t.openedURLs[0];
  // The port is picked at run time, so the URL is checked from its start up to the port and from
  // "/callback" to its end.
  EXPECT_TRUE(
      url.starts_with("https://app.plovex.dev/authorize?response_type=code&redirect_uri="
                      "http://127.0.0.1:"))
      << url;
  // The random source gives 'Z' bytes: the verifier is 43 characters of
  // their base64url form, and the challenge its SHA-256 (worked out apart).
  EXPECT_TRUE(url.ends_with(
      "/callback&state=5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"
      "&code_challenge=vsC21rUDXpkBYxBRE9D-8wa2cqfiPLd0sDvQNlNjtT0&code_challenge_method=S256"))
      << url;
  EXPECT_EQ(t.err.str(),
            "Opening browser to log in...\nIf the browser didn't open, visit:\n  " + url + "\n");
  EXPECT_EQ(t.out.str(), "");

  // The callback server is gone once the flow has returned.
  std::string port = url.substr(url.find("127.0.0.1:") + 10);
  // What follows the host runs on into the path, so the port ends at the first slash.
  port = port.substr(0, port.find('/'));
  httplib::Client probe("127.0.0.1", std::stoi(port));
  probe.set_connection_timeout(2);
  // A false result means that no reply came at all. A server still listening would answer even a
  // bad callback with status 400, which would make the result true.
  EXPECT_FALSE(probe.Get("/callback"));
}

TEST_F(SignInTest, BrowserFlowExchangesTheCode) {
  // The "browser" follows the redirect at once, as the service would send it.
  deps.openBrowser = [](const std::string& url) -> base::Result<void> {
    // 13 is the length of "redirect_uri=". The address was not encoded, so it can be cut out of
    // the URL as plain text.
    std::string redirect = url.substr(url.find("redirect_uri=") + 13);
    // The state has to be taken before the redirect is shortened below, because shortening cuts it
    // off.
    std::string state = redirect.substr(redirect.find("&state=") + 7);
    state = state.substr(0, state.find('&'));
    redirect = redirect.substr(0, redirect.find("&state="));
    std::string hostPort = redirect.substr(7, redirect.find("/callback") - 7);
    httplib::Client browser("127.0.0.1", std::stoi(hostPort.substr(hostPort.find(':') + 1)));
    // Browsers ask for this icon unprompted; the server must answer 404 and not take the request
    // for a callback.
    auto icon = browser.Get("/favicon.ico");
    if (!icon || icon->status != 404) return base::fail("favicon not refused");
    // A neighbour's guesses are refused and do not end the attempt.
    for (const char* guess : {"/callback", "/callback?code=evil&state=0", "/callback?code=evil"}) {
      // No state, a wrong state and a code without a state: each gets 400, and the attempt must
      // still accept the right callback afterwards.
      auto refused = browser.Get(guess);
      if (!refused || refused->status != 400) return base::fail("wrong state not refused");
    }
    // The state read from the URL makes this the visit that ends the wait.
    auto page = browser.Get(("/callback?code=the-code&state=" + state).c_str());
    if (!page || page->status != 200) return base::fail("callback failed");
    // A second visit finds the slot taken and must not hold anything up.
    browser.Get(("/callback?code=other&state=" + state).c_str());
    return {};
  };
  // This flow depends on a callback arriving through a real server, so the clock is given real
  // waiting time, unlike in the time-out test.
  t.clock.realWaitMs = 5000;
  t.transport.reply = reply(200, R"({"access_token":"access-1","token_type":"Bearer"})");
  auto result = cliauth::loginAuthorizationCode(deps, "localhost:1234", client);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(*result, "access-1");
  // Of the visits above, just the first one with the right state leads to an exchange. The later
  // code "other" is dropped, as the body below confirms.
  ASSERT_EQ(t.transport.requests.size(), 1u);
  // The exchange proves the verifier behind the challenge in the URL.
  EXPECT_EQ(*t.transport.requests[0].body,
            R"({"code":"the-code","code_verifier":"WlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlpaWlo",)"
            R"("grant_type":"authorization_code"})");
}

TEST_F(SignInTest, BrowserFailureFallsBackToDeviceCode) {
  t.browserWorks = false;
  // In order: the device code, the poll that brings the token, and the user lookup that confirms
  // it. The failed browser attempt uses up no reply.
  t.transport.queued = {reply(200, deviceReply(1, 600)), reply(200, R"({"access_token":"tok"})"),
                        reply(200, R"({"user":{"email":"me@example.com"}})")};
  ASSERT_TRUE(cliauth::Login(deps, "localhost:8080"));
  // The authorize URL dies with the attempt, so it is not shown.
  EXPECT_EQ(t.err.str(),
            "Opening browser to log in...\n"
            "Browser login failed: could not open browser: no browser here\n"
            "Falling back to device code flow...\n"
            "\nTo sign in, visit: http://127.0.0.1:9/device\nAnd enter code:   ABCD-EFGH\n\n"
            "Waiting for authorization... done!\n");
  EXPECT_EQ(t.out.str(), "Logged in as me@example.com\n");
  // After the fallback, requests still go to the host given to Login, and the lookup carries the
  // new token. Request 1 is the poll between these two.
  EXPECT_EQ(t.transport.requests[0].url, "http://localhost:8080/api/v1/auth/device");
  EXPECT_EQ(t.transport.requests[2].url, "http://localhost:8080/api/v1/me");
  EXPECT_EQ(t.transport.requests[2].bearerToken, "tok");
  // The file is compared to the byte: two blanks of indent and no line break at the end.
  EXPECT_EQ(readWhole(credentialFile()),
            "{\n  \"host\": \"localhost:8080\",\n  \"token\": \"tok\"\n}");
}

// What a browser does with the authorize URL of a sign-in: it calls the
// loopback callback named there with `answer` and the attempt's state.
base::Result<void> answerCallback(const std::string& url, const std::string& answer) {
  std::string redirect = url.substr(url.find("redirect_uri=") + 13);
  std::string state = redirect.substr(redirect.find("&state=") + 7);
  // The challenge parameters follow the state, so it ends at the next ampersand.
  state = state.substr(0, state.find('&'));
  std::string port = redirect.substr(redirect.find("127.0.0.1:") + 10);
  port = port.substr(0, port.find('/'));
  httplib::Client browser("127.0.0.1", std::stoi(port));
  auto page = browser.Get(("/callback?" + answer + "&state=" + state).c_str());
  // Approval and denial are both answered with 200. Any other status means that the callback was
  // not accepted, and the error makes it look to the flow like a browser that could not be opened.
  if (!page || page->status != 200) return base::fail("callback failed");
  return {};
}

TEST_F(SignInTest, DenialInTheBrowserEndsTheSignIn) {
  // The "browser" comes back at once with the person's refusal.
  std::string opened;
  // Keeps the URL, because its port changes from run to run and the expected output below has to
  // contain it.
  deps.openBrowser = [&opened](const std::string& url) -> base::Result<void> {
    opened = url;
    return answerCallback(url, "error=access_denied");
  };
  t.clock.realWaitMs = 5000;
  // A denial is an answer, not a broken browser, so Login must return it without falling back to
  // the device code.
  auto result = cliauth::Login(deps, "localhost:8080");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "sign-in was denied in the browser");
  EXPECT_EQ(t.err.str(),
            "Opening browser to log in...\nIf the browser didn't open, visit:\n  " + opened + "\n");
  EXPECT_EQ(t.out.str(), "");
  // No device code was asked for and nothing was saved.
  EXPECT_TRUE(t.transport.requests.empty());
  EXPECT_FALSE(std::filesystem::exists(credentialFile()));
}

TEST_F(SignInTest, FinishSavesOnlyVerifiedTokens) {
  // Existing credentials are saved first, so the test can show that a failed sign-in leaves them
  // in place.
  ASSERT_TRUE(store.Save({"old-host", "old-token"}));
  std::string before = readWhole(credentialFile());
  struct Case {
    std::string name;
    platform::HttpResponse me;
    std::string error;
  };
  // In both cases the token itself was issued and the lookup after it fails. Status 200 is not
  // enough: a reply whose user is null is refused as well.
  const Case cases[] = {
      {"refused", reply(401, R"({"error":"invalid token"})"),
       "verifying token: api error 401: invalid token"},
      {"no user", reply(200, R"({"user":null})"), "verifying token: no user in reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.transport.queued = {reply(200, R"({"access_token":"new"})"), c.me};
    auto result = cliauth::LoginPassword(deps, "h", "a@b", "pw");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
    // Saving comes after the lookup, so the file must still match the earlier one to the byte.
    EXPECT_EQ(readWhole(credentialFile()), before);
  }
  // Here the token request itself fails, so one reply is enough, and the message says "login
  // failed" instead of "verifying token".
  t.transport.queued = {reply(401, R"({"error":"invalid email or password"})")};
  EXPECT_EQ(cliauth::LoginPassword(deps, "h", "a@b", "pw").error().message(),
            "login failed: api error 401: invalid email or password");
  EXPECT_EQ(t.out.str(), "");
  EXPECT_EQ(t.err.str(), "");
}

TEST(LoginCommand, PasswordFromStandardInput) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string body;  // of the token request
  };
  // The two lines are read differently. From the e-mail line the first word is taken, so blanks
  // around it and "extra" are dropped. The password line loses its line break, "\r\n" included,
  // but keeps its blanks, since they may belong to the password. Further arguments are ignored.
  const Case cases[] = {
      {"password keeps blanks",
       {"--password"},
       "  me@example.com  extra\n  pass phrase \r\n",
       R"({"email":"me@example.com","grant_type":"password","password":"  pass phrase "})"},
      {"password wins over device code",
       {"--device-code", "--password", "extra"},
       "me@example.com\nsecret\n",
       R"({"email":"me@example.com","grant_type":"password","password":"secret"})"},
      {"no line break at the end",
       {"--password=true"},
       "me@example.com\nsecret",
       R"({"email":"me@example.com","grant_type":"password","password":"secret"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.in.str(c.input);
    // A password sign-in makes two requests, the token and then the user lookup.
    e.transport.queued = {reply(200, R"({"access_token":"tok"})"),
                          reply(200, R"({"user":{"email":"me@example.com"}})")};
    std::vector<std::string> args = {"login", "--host", "127.0.0.1:1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(e.run(args), 0) << e.err.str();
    // Nobody to prompt: standard output holds the result alone.
    EXPECT_EQ(e.out.str(), "Logged in as me@example.com\n");
    EXPECT_EQ(e.err.str(), "");
    // The members of the body are in alphabetical order, and the comparison is exact.
    EXPECT_EQ(*e.transport.requests[0].body, c.body);
    EXPECT_EQ(e.transport.requests[0].url, "http://127.0.0.1:1/api/v1/auth/token");
    EXPECT_TRUE(e.openedURLs.empty());
  }
}

TEST(LoginCommand, MissingOrEmptyAnswersSendNothing) {
  const std::string how = " (standard input: e-mail on the first line, password on the second)";
  struct Case {
    std::string name;
    std::string input;
    std::string err;
  };
  // Each line answers one question and is not skipped when empty: after an empty password line,
  // "secret" on the third line is not used, and after a blank first line it is not taken for the
  // e-mail address. An address without a line break still counts, so the complaint is about the
  // password.
  const Case cases[] = {
      {"no input", "", "Error: no e-mail address given" + how + "\n"},
      {"e-mail only", "me@example.com\n", "Error: no password given" + how + "\n"},
      {"e-mail without line break", "me@example.com", "Error: no password given" + how + "\n"},
      {"empty password line", "me@example.com\n\nsecret\n",
       "Error: no password given" + how + "\n"},
      {"blank e-mail line", "  \t\nsecret\n", "Error: no e-mail address given" + how + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.in.str(c.input);
    // Status 1 is for a sign-in that fails; a flag that cannot be parsed gives 2.
    EXPECT_EQ(e.run({"login", "--password", "--host", "127.0.0.1:1"}), 1);
    EXPECT_EQ(e.err.str(), c.err);
    EXPECT_EQ(e.out.str(), "");
    EXPECT_TRUE(e.transport.requests.empty());
  }
}

TEST(LoginCommand, PromptsGoToStandardErrorAtATerminal) {
  TestEnv e;
  // The terminal setting is what turns the prompts on; with the same kind of input and no
  // terminal, standard error stays empty.
  e.env.stdinIsTerminal = true;
  e.in.str("me@example.com\nsecret\n");
  e.transport.queued = {reply(200, R"({"access_token":"tok"})"),
                        reply(200, R"({"user":{"email":"me@example.com"}})")};
  EXPECT_EQ(e.run({"login", "--password", "--host", "127.0.0.1:1"}), 0) << e.err.str();
  EXPECT_EQ(e.err.str(), "Email: Password: ");
  EXPECT_EQ(e.out.str(), "Logged in as me@example.com\n");
}

TEST(LoginCommand, FollowsTheHostRule) {
  const std::string defaultHost(base::defaultServiceHost);
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::string stored;  // the credential file; empty: none
    std::vector<std::string> flags;
    std::string url;    // of the token request
    std::string saved;  // the host saved
  };
  const std::string storedDev = R"({"host":"127.0.0.1:18080","token":"old"})";
  const Case cases[] = {
      {"built-in host", {}, "", {}, "https://" + defaultHost, defaultHost},
      {"stored host", {}, storedDev, {}, "http://127.0.0.1:18080", "127.0.0.1:18080"},
      {"PLOVEX_HOST beats the stored host",
       {{"PLOVEX_HOST", "http://localhost:7/"}},
       storedDev,
       {},
       "http://localhost:7",
       "localhost:7"},
      {"--host beats PLOVEX_HOST",
       {{"PLOVEX_HOST", "localhost:7"}},
       storedDev,
       {"--host", "https://h.example/"},
       "https://h.example",
       "h.example"},
      {"a typed built-in host moves back to it",
       {},
       storedDev,
       {"--host", defaultHost},
       "https://" + defaultHost,
       defaultHost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.vars = c.vars;
    // An empty text means no credential file at all, which differs from a file without content.
    if (!c.stored.empty()) {
      ::chmod(e.home.write(".config/plovex/credentials.json", c.stored).c_str(), 0600);
    }
    e.in.str("me@example.com\nsecret\n");
    e.transport.queued = {reply(200, R"({"access_token":"tok"})"),
                          reply(200, R"({"user":{"email":"me@example.com"}})")};
    std::vector<std::string> args = {"login", "--password"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(e.run(args), 0) << e.err.str();
    // Request 0 is read below, so the count has to hold first.
    ASSERT_EQ(e.transport.requests.size(), 2u);
    EXPECT_EQ(e.transport.requests[0].url, c.url + "/api/v1/auth/token");
    // The new host and token replace the stored pair together, so a token is not left beside a
    // host it was not issued for.
    EXPECT_EQ(readWhole(e.home / ".config/plovex/credentials.json"),
              "{\n  \"host\": \"" + c.saved + "\",\n  \"token\": \"tok\"\n}");
  }
}

TEST(LoginCommand, WithoutABrowserGoesStraightToTheDeviceCode) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    bool browserTried;
  };
  // One variable with a value is enough for the browser to be tried. A variable set to nothing
  // counts as unset.
  const Case cases[] = {
      {"nothing set", {}, false},
      {"empty values", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"BROWSER", ""}}, false},
      {"BROWSER", {{"BROWSER", "lynx"}}, true},
      {"DISPLAY", {{"DISPLAY", ":0"}}, true},
      {"WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.vars = c.vars;
    // With a browser that fails, both paths end in the device code, so the same queue serves all
    // cases and the output tells whether the browser was tried first.
    e.browserWorks = false;
    e.transport.queued = {reply(200, deviceReply(1, 600)), reply(200, R"({"access_token":"tok"})"),
                          reply(200, R"({"user":{"email":"me@example.com"}})")};
    EXPECT_EQ(e.run({"login", "--host", "127.0.0.1:9"}), 0) << e.err.str();
    const std::string& err = e.err.str();
    // The attempt and its failure are reported together, so both lines appear or neither does.
    EXPECT_EQ(err.find("Opening browser") != std::string::npos, c.browserTried) << err;
    EXPECT_EQ(err.find("Browser login failed") != std::string::npos, c.browserTried) << err;
    if (!c.browserTried) {
      // The instructions come first, so not even a notice about the skipped browser is printed.
      EXPECT_TRUE(err.starts_with("\nTo sign in, visit: http://127.0.0.1:9/device\n")) << err;
    }
    EXPECT_TRUE(err.ends_with("Waiting for authorization... done!\n")) << err;
    EXPECT_EQ(e.out.str(), "Logged in as me@example.com\n");
  }
}

TEST(LoginCommand, DeviceCodeFlagSkipsTheBrowserFlow) {
  TestEnv e;
  e.transport.queued = {reply(200, deviceReply(1, 600)), reply(200, R"({"access_token":"tok"})"),
                        reply(200, R"({"user":{"email":"me@example.com"}})")};
  EXPECT_EQ(e.run({"login", "--device-code"}), 0) << e.err.str();
  EXPECT_TRUE(e.err.str().starts_with("\nTo sign in, visit: ")) << e.err.str();
  EXPECT_EQ(e.out.str(), "Logged in as me@example.com\n");
  // Without --host the request goes to the built-in host over https, and its path shows that the
  // device code was asked for first.
  EXPECT_EQ(e.transport.requests[0].url,
            "https://" + std::string(base::defaultServiceHost) + "/api/v1/auth/device");
}

TEST(LoginCommand, StandardOutputHoldsOnlyTheResult) {
  // A "browser" that approves at once: it answers the callback with a code.
  auto approve = [](const std::string& url) -> base::Result<void> {
    return answerCallback(url, "code=the-code");
  };
  const std::string device =
      "\nTo sign in, visit: http://127.0.0.1:9/device\nAnd enter code:   ABCD-EFGH\n\n"
      "Waiting for authorization...";
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    bool browser;     // a browser that approves; else the device code
    std::string err;  // after the browser's lines, if any
  };
  const Case cases[] = {
      {"device code", {"--device-code"}, false, device + ". done!\n"},
      {"browser", {}, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    // Set in both cases, so it is the flag, not a lack of display, that leads the first one to the
    // device code.
    e.vars = {{"DISPLAY", ":0"}};
    std::string opened;
    if (c.browser) {
      e.clock.realWaitMs = 5000;
      e.env.openBrowser = [&](const std::string& url) {
        opened = url;
        return approve(url);
      };
      // Approval through the callback needs no polling, so the first request is already the
      // exchange of the code for a token.
      e.transport.queued = {reply(200, R"({"access_token":"tok"})")};
    } else {
      // A pending answer before the token makes the wait print a dot, which must land on standard
      // error too.
      e.transport.queued = {reply(200, deviceReply(1, 600)),
                            reply(400, R"({"error":"authorization_pending"})"),
                            reply(200, R"({"access_token":"tok"})")};
    }
    // Both flows end with the user lookup, so its reply goes last in either queue.
    e.transport.queued.push_back(reply(200, R"({"user":{"email":"me@example.com"}})"));
    std::vector<std::string> args = {"login", "--host", "127.0.0.1:9"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(e.run(args), 0) << e.err.str();
    EXPECT_EQ(e.out.str(), "Logged in as me@example.com\n");
    std::string browserLines;
    if (c.browser) {
      // An empty URL would mean that the browser was not called, and the text built below would
      // then be misleading.
      ASSERT_FALSE(opened.empty());
      browserLines =
          "Opening browser to log in...\nIf the browser didn't open, visit:\n  " + opened + "\n";
    }
    EXPECT_EQ(e.err.str(), browserLines + c.err);
  }
}

TEST(LoginCommand, UsageAndBadFlags) {
  const std::string usage =
      "Usage: plovex-cli login [flags]\n\nLog in to Plovex.\n\nFlags:\n"
      "  -device-code\n    \tUse device code flow instead of browser\n"
      "  -host string\n    \tPlovex host (or set PLOVEX_HOST)\n"
      "  -password\n    \tUse email/password login\n";
  TestEnv help;
  // Help that was asked for is a result: standard output and status 0. The same text after a bad
  // flag goes to standard error with status 2, below the reason.
  EXPECT_EQ(help.run({"login", "-help"}), 0);
  EXPECT_EQ(help.out.str(), usage);
  EXPECT_EQ(help.err.str(), "");
  TestEnv bad;
  EXPECT_EQ(bad.run({"login", "--password=maybe"}), 2);
  EXPECT_EQ(bad.err.str(), "invalid boolean value \"maybe\" for -password: parse error\n" + usage);
  // Flags are parsed before anything is sent.
  EXPECT_TRUE(bad.transport.requests.empty());
}

}  // namespace
