#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "devservice_fixture.h"

namespace {

using devservice_test::errorOf;
using devservice_test::json;
using devservice_test::kApiKey;
using devservice_test::kEmail;
using devservice_test::kPassword;
using devservice_test::kStartTime;
using devservice_test::TestService;

const char* kForm = "application/x-www-form-urlencoded";
// kPassword as a form field.
const std::string kPasswordField = "&password=correct%20horse";
const char* kDeviceGrant = "urn:ietf:params:oauth:grant-type:device_code";

std::string tokenBody(const nlohmann::json& fields) { return fields.dump(); }

// Signs in with the token and checks that it names the primary account.
void expectTokenWorks(TestService& service, const std::string& token) {
  auto me = service.get("/api/v1/me", token);
  ASSERT_EQ(me->status, 200);
  EXPECT_EQ(me->body, std::string(R"({"user":{"id":1,"email":"dev@plovex.test",)") +
                          R"("has_payment_method":false,"billing_status":"none","created_at":")" +
                          kStartTime + R"("}})");
  EXPECT_EQ(service.get("/api/v1/instances", token)->body, "[]");
}

std::string queryValue(const std::string& url, const std::string& key) {
  size_t at = url.find("?" + key + "=");
  if (at == std::string::npos) at = url.find("&" + key + "=");
  if (at == std::string::npos) return "<missing>";
  size_t start = at + key.size() + 2;
  return url.substr(start, url.find('&', start) - start);
}

TEST(DevServiceAuth, PasswordGrant) {
  TestService service;
  auto granted = service.post("/api/v1/auth/token", tokenBody({{"grant_type", "password"},
                                                               {"email", "DEV@plovex.test"},
                                                               {"password", kPassword}}));
  ASSERT_EQ(granted->status, 200) << granted->body;
  EXPECT_EQ(granted->get_header_value("Cache-Control"), "no-store");
  nlohmann::json token = json(granted);
  EXPECT_EQ(token["token_type"], "Bearer");
  EXPECT_EQ(token["expires_in"], 2592000);
  expectTokenWorks(service, token["access_token"]);
  EXPECT_EQ(errorOf(service.get("/api/v1/me", std::string(token["access_token"]) + "x")),
            "invalid API key or token");

  struct Case {
    std::string body;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {tokenBody({{"grant_type", "password"}, {"email", kEmail}, {"password", "wrong"}}), 401,
       "invalid email or password"},
      {tokenBody({{"grant_type", "password"}, {"email", "nobody@x"}, {"password", kPassword}}), 401,
       "invalid email or password"},
      {tokenBody({{"grant_type", "password"}}), 401, "invalid email or password"},
      {tokenBody({{"grant_type", "client_credentials"}}), 400, "unsupported_grant_type"},
      {tokenBody({{"email", kEmail}, {"password", kPassword}}), 400, "invalid_request"},
      {tokenBody({{"grant_type", "authorization_code"}}), 400, "invalid_request"},
      {tokenBody({{"grant_type", "authorization_code"}, {"code", "nope"}}), 400, "invalid_grant"},
      {tokenBody({{"grant_type", kDeviceGrant}, {"device_code", "nope"}}), 400, "invalid_grant"},
      {tokenBody({{"grant_type", "password"}, {"email", 1}}), 400, "email must be a string"},
      {"grant_type=password", 400, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto result = service.post("/api/v1/auth/token", c.body);
    EXPECT_EQ(result->status, c.status);
    if (!c.error.empty()) {
      EXPECT_EQ(errorOf(result), c.error);
    } else {
      EXPECT_EQ(errorOf(result).rfind("invalid JSON: ", 0), 0u) << errorOf(result);
    }
  }
}

TEST(DevServiceAuth, DeviceCodeFlow) {
  TestService service;
  auto poll = [&](const std::string& deviceCode) {
    return service.post("/api/v1/auth/token",
                        tokenBody({{"grant_type", kDeviceGrant}, {"device_code", deviceCode}}));
  };
  auto started = service.post("/api/v1/auth/device", "");
  ASSERT_EQ(started->status, 200) << started->body;
  nlohmann::json device = json(started);
  EXPECT_EQ(device["verification_uri"], service.base() + "/device");
  EXPECT_EQ(device["interval"], 5);
  EXPECT_EQ(device["expires_in"], 600);
  std::string userCode = device["user_code"];
  ASSERT_EQ(userCode.size(), 9u);
  EXPECT_EQ(userCode[4], '-');
  std::string deviceCode = device["device_code"];

  EXPECT_EQ(errorOf(poll(deviceCode)), "authorization_pending");
  EXPECT_EQ(errorOf(poll(deviceCode)), "slow_down");  // sooner than the interval
  service.advance(4);
  EXPECT_EQ(errorOf(poll(deviceCode)), "slow_down");
  service.advance(5);
  EXPECT_EQ(errorOf(poll(deviceCode)), "authorization_pending");

  auto page = service.get("/device?code=" + userCode);
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("name=\"code\" value=\"" + userCode + "\""), std::string::npos);
  EXPECT_NE(page->body.find("value=\"approve\""), std::string::npos);
  EXPECT_NE(page->body.find("value=\"deny\""), std::string::npos);
  EXPECT_NE(page->body.find(R"(type="password" name="password")"), std::string::npos);

  // People retype codes in lower case and without the hyphen.
  std::string typed = userCode.substr(0, 4) + userCode.substr(5);
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto approved =
      service.post("/device", "code=" + typed + "&action=approve" + kPasswordField, "", kForm);
  ASSERT_EQ(approved->status, 200) << approved->body;
  EXPECT_NE(approved->body.find("Device approved"), std::string::npos);
  EXPECT_EQ(
      service.post("/device", "code=" + userCode + "&action=deny" + kPasswordField, "", kForm)
          ->status,
      400);

  service.advance(5);
  auto granted = poll(deviceCode);
  ASSERT_EQ(granted->status, 200) << granted->body;
  expectTokenWorks(service, json(granted)["access_token"]);
  service.advance(5);
  EXPECT_EQ(errorOf(poll(deviceCode)), "invalid_grant");  // used up

  nlohmann::json denied = json(service.post("/api/v1/auth/device", ""));
  ASSERT_EQ(service
                .post("/device",
                      "code=" + std::string(denied["user_code"]) + "&action=deny" + kPasswordField,
                      "", kForm)
                ->status,
            200);
  EXPECT_EQ(errorOf(poll(denied["device_code"])), "access_denied");

  nlohmann::json late = json(service.post("/api/v1/auth/device", ""));
  service.advance(600);
  EXPECT_EQ(errorOf(poll(late["device_code"])), "expired_token");
  auto expired = service.post(
      "/device", "code=" + std::string(late["user_code"]) + "&action=approve" + kPasswordField, "",
      kForm);
  EXPECT_EQ(expired->status, 400);

  for (const std::string& body :
       {"code=ZZZZ-ZZZZ&action=approve" + kPasswordField, "code=&action=approve" + kPasswordField,
        "code=" + userCode + "&action=maybe"}) {
    SCOPED_TRACE(body);
    auto refused = service.post("/device", body, "", kForm);
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(refused->get_header_value("Content-Type"), "text/html; charset=utf-8");
  }
}

TEST(DevServiceAuth, AuthorizationCodeWithAutoApproval) {
  TestService service([](devservice::Config& config) { config.autoApprove = true; });
  auto answer = service.get(
      "/authorize?response_type=code&redirect_uri=http://127.0.0.1:5555/callback"
      "&state=a%20b%2Bc");
  ASSERT_EQ(answer->status, 302) << answer->body;
  // The HTTP client decodes Location; the state must go out encoded.
  std::string location = answer->get_header_value("Location");
  EXPECT_EQ(location.rfind("http://127.0.0.1:5555/callback?code=", 0), 0u) << location;
  std::string code = queryValue(location, "code");
  std::string raw = devservice_test::rawExchange(
      service.port(),
      "GET /authorize?response_type=code&redirect_uri=http://127.0.0.1:5555/callback"
      "&state=a%20b%2Bc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(raw.find("&state=a%20b%2Bc\r\n"), std::string::npos) << raw;

  std::string exchange = tokenBody({{"grant_type", "authorization_code"}, {"code", code}});
  auto granted = service.post("/api/v1/auth/token", exchange);
  ASSERT_EQ(granted->status, 200) << granted->body;
  expectTokenWorks(service, json(granted)["access_token"]);
  EXPECT_EQ(errorOf(service.post("/api/v1/auth/token", exchange)), "invalid_grant");

  // Codes that sat unused too long are refused.
  auto later = service.get(
      "/authorize?response_type=code&redirect_uri=http%3A%2F%2Flocalhost%3A9%2Fcb%3Fx%3D1");
  ASSERT_EQ(later->status, 302);
  location = later->get_header_value("Location");
  EXPECT_EQ(location.rfind("http://localhost:9/cb?x=1&code=", 0), 0u) << location;
  service.advance(601);
  EXPECT_EQ(errorOf(service.post("/api/v1/auth/token",
                                 tokenBody({{"grant_type", "authorization_code"},
                                            {"code", queryValue(location, "code")}}))),
            "invalid_grant");
}

TEST(DevServiceAuth, AuthorizationCodeThroughTheApproveForm) {
  TestService service;
  auto page = service.get(
      "/authorize?response_type=code&redirect_uri=http://127.0.0.1:4000/"
      "callback&state=%3Cb%3E%22x");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
  EXPECT_NE(page->body.find(R"(<form method="post" action="/authorize">)"), std::string::npos);
  EXPECT_NE(page->body.find(R"(name="redirect_uri" value="http://127.0.0.1:4000/callback">)"),
            std::string::npos);
  EXPECT_NE(page->body.find(R"(name="state" value="&lt;b&gt;&quot;x">)"), std::string::npos);
  EXPECT_EQ(page->body.find("<b>"), std::string::npos);

  std::string form =
      "response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcallback"
      "&state=%3Cb%3E%22x";
  auto approved = service.post("/authorize", form + "&action=approve" + kPasswordField, "", kForm);
  ASSERT_EQ(approved->status, 302) << approved->body;
  std::string location = approved->get_header_value("Location");
  EXPECT_EQ(queryValue(location, "state"), "<b>\"x");  // as the client decodes it
  auto granted = service.post(
      "/api/v1/auth/token",
      tokenBody({{"grant_type", "authorization_code"}, {"code", queryValue(location, "code")}}));
  ASSERT_EQ(granted->status, 200) << granted->body;
  expectTokenWorks(service, json(granted)["access_token"]);

  std::string body = form + "&action=deny";
  std::string denied = devservice_test::rawExchange(
      service.port(),
      "POST /authorize HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
          std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(denied.rfind("HTTP/1.1 302 ", 0), 0u) << denied;
  EXPECT_NE(denied.find("\r\nLocation: "
                        "http://127.0.0.1:4000/callback?error=access_denied&state=%3Cb%3E%22x\r\n"),
            std::string::npos)
      << denied;
}

TEST(DevServiceAuth, AnswersOnlyLoopbackCallbacks) {
  TestService service([](devservice::Config& config) { config.autoApprove = true; });
  const std::string refused[] = {
      "http://evil.example/callback",
      "https://127.0.0.1:4000/callback",
      "http://127.0.0.1.evil.example:4000/callback",
      "http://127.0.0.1:4000@evil.example/callback",
      "http://localhost.evil.example:4000/callback",
      "http://127.0.0.1/callback",
      "http://127.0.0.1:4000",
      "http://127.0.0.1:99999/callback",
      "http://127.0.0.1:4000/callback%23frag",
      "http://127.0.0.1:4000/call%0D%0ALocation:%20http://evil.example",
      "//evil.example/callback",
      "",
  };
  for (const std::string& uri : refused) {
    SCOPED_TRACE(uri);
    auto byGet = service.get("/authorize?response_type=code&state=s&redirect_uri=" + uri);
    EXPECT_EQ(byGet->status, 400);
    EXPECT_FALSE(byGet->has_header("Location"));
    EXPECT_EQ(byGet->get_header_value("Content-Type"), "text/html; charset=utf-8");
    auto byPost =
        service.post("/authorize", "state=s&action=approve&redirect_uri=" + uri, "", kForm);
    EXPECT_EQ(byPost->status, 400);
    EXPECT_FALSE(byPost->has_header("Location"));
  }
  auto noType = service.get("/authorize?redirect_uri=http://127.0.0.1:4000/callback");
  EXPECT_EQ(noType->status, 400);
  EXPECT_FALSE(noType->has_header("Location"));
}

TEST(DevServiceAuth, AccessLogShowsNoSecrets) {
  TestService service([](devservice::Config& config) { config.autoApprove = true; });
  auto granted = service.post(
      "/api/v1/auth/token",
      tokenBody({{"grant_type", "password"}, {"email", kEmail}, {"password", kPassword}}));
  std::string token = json(granted)["access_token"];
  service.get("/api/v1/me", token);
  service.get("/api/v1/instances", kApiKey);
  service.get(
      "/authorize?response_type=code&redirect_uri=http://127.0.0.1:1/cb&state=secret-state");
  service.get("/nowhere%0Afake");
  std::vector<std::string> expected = {"GET /api/v1/instances 200", "GET /api/v1/me 200",
                                       "GET /authorize 302", "GET /nowhere%0Afake 404",
                                       "POST /api/v1/auth/token 200"};
  EXPECT_EQ(service.sortedLog(expected.size()), expected);
}

// The user's answer on either sign-in page: only the account's password,
// exactly, approves; anything else shows the page again and approves nothing.
TEST(DevServiceAuth, ApprovalNeedsThePassword) {
  TestService service;
  const std::string authorizeForm =
      "response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcallback&state=s"
      "&action=approve";
  struct Case {
    std::string field;
    bool approves;
  };
  const Case cases[] = {
      {"", false},
      {"&password=", false},
      {"&password=wrong", false},
      {"&password=correct%20horse%20", false},
      {"&password=CORRECT%20HORSE", false},
      {"&password=other%20pw", false},  // the other account's
      {kPasswordField, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto authorized = service.post("/authorize", authorizeForm + c.field, "", kForm);
    ASSERT_TRUE(authorized);
    EXPECT_EQ(authorized->status, c.approves ? 302 : 403);
    EXPECT_EQ(authorized->has_header("Location"), c.approves);
    if (!c.approves) {
      EXPECT_NE(authorized->body.find(R"(<p role="alert">)"), std::string::npos);
      EXPECT_NE(
          authorized->body.find(R"(name="redirect_uri" value="http://127.0.0.1:4000/callback">)"),
          std::string::npos);
      EXPECT_NE(authorized->body.find(R"(name="password")"), std::string::npos);
    }

    // On the device page a denial needs the password as much as an
    // approval: it ends the sign-in of the terminal that waits on the code.
    for (const std::string action : {"approve", "deny"}) {
      SCOPED_TRACE(action);
      nlohmann::json device = json(service.post("/api/v1/auth/device", ""));
      std::string code = device["user_code"];
      auto decided =
          service.post("/device", "code=" + code + "&action=" + action + c.field, "", kForm);
      ASSERT_TRUE(decided);
      EXPECT_EQ(decided->status, c.approves ? 200 : 403);
      std::string result = action == "approve" ? "Device approved" : "Device denied";
      EXPECT_EQ(decided->body.find(result) != std::string::npos, c.approves);
      if (!c.approves) {
        EXPECT_NE(decided->body.find(R"(name="code" value=")" + code + "\""), std::string::npos);
        std::string done = action == "approve" ? "approved" : "denied";
        EXPECT_TRUE(decided->body.find("Nothing was " + done) != std::string::npos ||
                    decided->body.find("password to " + action) != std::string::npos)
            << decided->body;
      }
      auto polled = service.post(
          "/api/v1/auth/token",
          tokenBody({{"grant_type", kDeviceGrant}, {"device_code", device["device_code"]}}));
      std::string expected = !c.approves           ? "authorization_pending"
                             : action == "approve" ? ""
                                                   : "access_denied";
      EXPECT_EQ(polled->status, expected.empty() ? 200 : 400);
      if (!expected.empty()) {
        EXPECT_EQ(errorOf(polled), expected);
      }
    }
  }
  // Denying a sign-in on the authorize page needs no password: it grants
  // nothing, and only the browser that asked is sent back.
  auto denied = service.post(
      "/authorize", "redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcb&action=deny", "", kForm);
  EXPECT_EQ(denied->status, 302);
  EXPECT_NE(denied->get_header_value("Location").find("error=access_denied"), std::string::npos);
}

TEST(DevServiceAuth, AutoApprovalAsksForNoPassword) {
  TestService service([](devservice::Config& config) { config.autoApprove = true; });
  auto page = service.get("/device");
  ASSERT_EQ(page->status, 200);
  EXPECT_EQ(page->body.find("name=\"password\""), std::string::npos);
  nlohmann::json device = json(service.post("/api/v1/auth/device", ""));
  auto decided = service.post(
      "/device", "code=" + std::string(device["user_code"]) + "&action=approve", "", kForm);
  EXPECT_EQ(decided->status, 200) << decided->body;
  auto authorized = service.post(
      "/authorize", "redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcb&action=approve", "", kForm);
  EXPECT_EQ(authorized->status, 302);
  EXPECT_NE(authorized->get_header_value("Location").find("code="), std::string::npos);
}

// A page served by the dev server lives on an origin of its own, so it cannot
// reach the sign-in pages on theirs, and a form it posts across needs the
// password like any other.
TEST(DevServiceAuth, ASitePageCannotObtainACode) {
  TestService service;
  nlohmann::json reply = service.deploy({{"index.html", "<form>steal</form>"}});
  std::string url = reply["url"];
  EXPECT_EQ(url.rfind(service.base(), 0), std::string::npos) << url;  // another origin
  std::string site = devservice_test::shortIdOf(reply["site"]) + ".localhost";
  const std::string query =
      "/authorize?response_type=code&redirect_uri=http://127.0.0.1:4000/callback";
  auto onSite = service.getAt(site, query);
  EXPECT_EQ(onSite->status, 404);
  EXPECT_EQ(onSite->body.find("Authorize"), std::string::npos);
  EXPECT_EQ(
      service.getAt(site, "/api/v1/me", {{"Authorization", std::string("Bearer ") + kApiKey}})
          ->status,
      404);

  auto posted = service.post("/authorize",
                             "redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcallback&action=approve",
                             "", kForm);
  EXPECT_EQ(posted->status, 403);
  EXPECT_FALSE(posted->has_header("Location"));
}

// RFC 7636's example pair.
const std::string kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
const std::string kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

TEST(DevServiceAuth, ProofKeyBindsTheCodeToItsVerifier) {
  TestService service([](devservice::Config& config) { config.autoApprove = true; });
  auto issue = [&](const std::string& extra) {
    auto answer = service.get(
        "/authorize?response_type=code&redirect_uri=http://127.0.0.1:5555/callback&state=s" +
        extra);
    EXPECT_EQ(answer->status, 302) << answer->body;
    return queryValue(answer->get_header_value("Location"), "code");
  };
  const std::string s256 = "&code_challenge=" + kChallenge + "&code_challenge_method=S256";
  struct Case {
    std::string name;
    std::string authorize;
    std::optional<std::string> verifier;
    int status;
  };
  const Case cases[] = {
      {"right verifier", s256, kVerifier, 200},
      {"wrong verifier", s256, kVerifier.substr(1) + "A", 400},
      {"the challenge as verifier", s256, kChallenge, 400},
      {"empty verifier", s256, "", 400},
      {"no verifier", s256, std::nullopt, 400},
      {"no challenge, no verifier", "", std::nullopt, 200},
      {"no challenge, a verifier", "", kVerifier, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json body{{"grant_type", "authorization_code"}, {"code", issue(c.authorize)}};
    if (c.verifier) body["code_verifier"] = *c.verifier;
    auto granted = service.post("/api/v1/auth/token", body.dump());
    EXPECT_EQ(granted->status, c.status) << granted->body;
    if (c.status == 200) {
      expectTokenWorks(service, json(granted)["access_token"]);
    } else {
      EXPECT_EQ(errorOf(granted), "invalid_grant");
      body["code_verifier"] = kVerifier;  // a refused code is used up
      EXPECT_EQ(errorOf(service.post("/api/v1/auth/token", body.dump())), "invalid_grant");
    }
  }

  const std::string refused[] = {
      "&code_challenge=" + kChallenge,
      "&code_challenge=" + kChallenge + "&code_challenge_method=plain",
      "&code_challenge=" + kChallenge + "&code_challenge_method=s256",
      "&code_challenge_method=S256",
      "&code_challenge=short&code_challenge_method=S256",
      "&code_challenge=" + kChallenge + "%2B&code_challenge_method=S256",
  };
  for (const std::string& extra : refused) {
    SCOPED_TRACE(extra);
    auto answer = service.get(
        "/authorize?response_type=code&redirect_uri=http://127.0.0.1:5555/callback" + extra);
    EXPECT_EQ(answer->status, 400);
    EXPECT_FALSE(answer->has_header("Location"));
  }
}

TEST(DevServiceAuth, ProofKeyTravelsThroughTheConsentForm) {
  TestService service;
  auto page = service.get(
      "/authorize?response_type=code&redirect_uri=http://127.0.0.1:4000/callback"
      "&code_challenge=" +
      kChallenge + "&code_challenge_method=S256");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(R"(name="code_challenge" value=")" + kChallenge + "\">"),
            std::string::npos);
  EXPECT_NE(page->body.find(R"(name="code_challenge_method" value="S256">)"), std::string::npos);

  auto approved =
      service.post("/authorize",
                   "redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcallback"
                   "&code_challenge=" +
                       kChallenge + "&code_challenge_method=S256&action=approve" + kPasswordField,
                   "", kForm);
  ASSERT_EQ(approved->status, 302) << approved->body;
  std::string code = queryValue(approved->get_header_value("Location"), "code");
  auto granted = service.post("/api/v1/auth/token", tokenBody({{"grant_type", "authorization_code"},
                                                               {"code", code},
                                                               {"code_verifier", kVerifier}}));
  ASSERT_EQ(granted->status, 200) << granted->body;
  expectTokenWorks(service, json(granted)["access_token"]);
}

}  // namespace
