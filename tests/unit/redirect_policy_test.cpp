// The redirect rules, decided on URLs alone: no server and no socket. URLs go
// through libcurl's parser, the one the transport follows them with.
#include "platform/redirect_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/curl_library.h"
#include "platform/curl_transport.h"
#include "platform/curl_url.h"
#include "platform/http.h"

namespace {

using platform::Hop;
using platform::HttpFailure;
using platform::HttpFailureStage;
using platform::Origin;

class RedirectPolicy : public ::testing::Test {
 protected:
  void SetUp() override {
    auto api = platform::curlApi(platform::curlLibrary);
    ASSERT_TRUE(api) << api.error().message();
    api_ = *api;
    urls_.emplace(*api_);
  }

  const platform::UrlParser& urls() const { return *urls_; }

  // The first hop of a request, as the transport starts it.
  Hop start(const std::string& method, const std::string& url,
            std::optional<std::string_view> body) {
    platform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = body;
    auto hop = platform::firstHop(urls(), request);
    EXPECT_TRUE(hop) << hop.error().message();
    return hop ? *hop : Hop{};
  }

 private:
  std::optional<platform::CurlApi> api_;
  std::optional<platform::CurlUrlParser> urls_;
};

HttpFailureStage stageOf(const base::Error& error) {
  const HttpFailure* failure = error.payload<HttpFailure>();
  EXPECT_NE(failure, nullptr) << error.message();
  return failure ? failure->stage : HttpFailureStage::ReadingBody;
}

constexpr std::string_view payload = R"({"x":1})";

TEST_F(RedirectPolicy, FollowsWithTheMethodBodyAndTokenThatSurvive) {
  struct Case {
    const char* name;
    const char* method;
    bool withBody;
    const char* from;
    long status;
    const char* location;
    int followed;
    // The next hop:
    const char* url;
    const char* nextMethod;
    bool keepsBody;  // the body goes along
    bool token;      // the bearer token goes to it
  };
  const char* page = "http://a.test:8080/dir/page?x=1";
  const Case cases[] = {
      // Where the Location leads.
      {"absolute path", "GET", false, page, 302, "/other", 0, "http://a.test:8080/other", "GET",
       false, true},
      {"relative path", "GET", false, page, 302, "next", 0, "http://a.test:8080/dir/next", "GET",
       false, true},
      {"dot segments", "GET", false, page, 301, "../up/./here", 0, "http://a.test:8080/up/here",
       "GET", false, true},
      {"query only", "GET", false, page, 302, "?y=2", 0, "http://a.test:8080/dir/page?y=2", "GET",
       false, true},
      {"a space is encoded", "GET", false, page, 302, "/a b", 0, "http://a.test:8080/a%20b", "GET",
       false, true},
      {"scheme-relative to another host", "GET", false, page, 302, "//b.test/x", 0,
       "http://b.test/x", "GET", false, false},
      {"ninth redirect followed", "GET", false, page, 302, "/n", 9, "http://a.test:8080/n", "GET",
       false, true},

      // Whose token: scheme, host and port make the origin, in any case.
      {"another port", "GET", false, page, 302, "http://a.test:9090/x", 0, "http://a.test:9090/x",
       "GET", false, false},
      {"another host", "GET", false, page, 302, "http://b.test:8080/x", 0, "http://b.test:8080/x",
       "GET", false, false},
      {"http to https", "GET", false, "http://a.test/p", 302, "https://a.test/x", 0,
       "https://a.test/x", "GET", false, false},
      {"host in capitals and the default port spelt out", "GET", false, "http://a.test/p", 302,
       "http://A.TEST:80/q", 0, "http://A.TEST:80/q", "GET", false, true},
      {"https on its own origin", "GET", false, "https://a.test/p", 308, "/q", 0,
       "https://a.test/q", "GET", false, true},

      // Which method and body go along.
      {"303 turns POST into GET without body", "POST", true, page, 303, "/r", 0,
       "http://a.test:8080/r", "GET", false, true},
      {"302 turns POST into GET", "POST", true, page, 302, "/r", 0, "http://a.test:8080/r", "GET",
       false, true},
      {"301 turns POST into GET", "POST", true, page, 301, "/r", 0, "http://a.test:8080/r", "GET",
       false, true},
      {"301 turns PATCH into GET", "PATCH", true, page, 301, "/r", 0, "http://a.test:8080/r", "GET",
       false, true},
      {"302 turns DELETE into GET", "DELETE", false, page, 302, "/r", 0, "http://a.test:8080/r",
       "GET", false, true},
      {"303 keeps HEAD", "HEAD", false, page, 303, "/r", 0, "http://a.test:8080/r", "HEAD", false,
       true},
      {"307 keeps POST and its body", "POST", true, page, 307, "/r", 0, "http://a.test:8080/r",
       "POST", true, true},
      {"308 keeps PATCH and its body", "PATCH", true, page, 308, "/r", 0, "http://a.test:8080/r",
       "PATCH", true, true},
      {"307 without a body may change origin", "DELETE", false, page, 307, "http://b.test/r", 0,
       "http://b.test/r", "DELETE", false, false},
      {"303 drops the body and so may change origin", "POST", true, page, 303, "http://b.test/r", 0,
       "http://b.test/r", "GET", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hop first = start(c.method, c.from, c.withBody ? std::optional(payload) : std::nullopt);
    auto next = platform::redirectHop(urls(), first, c.status, c.location, c.followed);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_EQ(next->url, c.url);
    EXPECT_EQ(next->method, c.nextMethod);
    EXPECT_EQ(next->body, c.keepsBody ? std::optional(payload) : std::nullopt);
    // A request turned into a GET loses its Content-Type with its body.
    EXPECT_EQ(next->dropContentType, std::string_view(c.nextMethod) != c.method);
    EXPECT_EQ(platform::sendsToken(*next, first.origin), c.token);
  }
}

TEST_F(RedirectPolicy, RefusesUnsafeRedirectsNamingTheRefusedRequest) {
  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string_view> body;
    const char* from;
    long status;
    const char* location;
    int followed;
    std::string message;
  };
  const char* page = "http://a.test:8080/dir/page?x=1";
  const Case cases[] = {
      {"eleventh redirect", "GET", std::nullopt, page, 302, "/x", 10,
       R"(GET "http://a.test:8080/x": stopped after 10 redirects)"},
      {"the limit comes before the scheme", "GET", std::nullopt, page, 302, "ftp://b.test/x", 10,
       R"(GET "ftp://b.test/x": stopped after 10 redirects)"},
      {"the limit names the method that would have gone", "POST", payload, page, 303, "/x", 10,
       R"(GET "http://a.test:8080/x": stopped after 10 redirects)"},
      {"not a web scheme", "GET", std::nullopt, page, 302, "ftp://b.test/x", 0,
       R"(GET "ftp://b.test/x": refused redirect to protocol scheme "ftp")"},
      {"https to http on the same host", "GET", std::nullopt, "https://a.test/p", 302,
       "http://a.test/p", 0, R"(GET "http://a.test/p": refused redirect from https to http)"},
      {"https to http with the scheme in capitals", "GET", std::nullopt, "https://a.test/p", 301,
       "HTTP://a.test:443/p", 0,
       R"(GET "http://a.test:443/p": refused redirect from https to http)"},
      {"307 would resend the body to another port", "POST", payload, page, 307,
       "http://a.test:9090/x", 0,
       R"(POST "http://a.test:9090/x": refused to resend the request body to another origin on a 307 redirect)"},
      {"308 would resend the body over another scheme", "PUT", payload, "http://a.test/p", 308,
       "https://a.test/p", 0,
       R"(PUT "https://a.test/p": refused to resend the request body to another origin on a 308 redirect)"},
      {"an empty body is a body still", "POST", std::string_view(), page, 307, "http://b.test/x", 0,
       R"(POST "http://b.test/x": refused to resend the request body to another origin on a 307 redirect)"},
      {"unparsable location names the request that got it", "GET", std::nullopt, page, 302,
       "http://[::1/x", 0,
       R"(GET "http://a.test:8080/dir/page?x=1": invalid redirect location "http://[::1/x": Bad IPv6 address)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hop first = start(c.method, c.from, c.body);
    auto next = platform::redirectHop(urls(), first, c.status, c.location, c.followed);
    ASSERT_FALSE(next) << next->url;
    EXPECT_EQ(stageOf(next.error()), HttpFailureStage::Transport);
    EXPECT_EQ(next.error().message(), c.message);
  }
}

TEST_F(RedirectPolicy, TheTokenComesBackWithTheFirstOrigin) {
  Hop first = start("GET", "http://a.test/start", std::nullopt);
  auto away = platform::redirectHop(urls(), first, 302, "http://b.test/away", 0);
  ASSERT_TRUE(away) << away.error().message();
  EXPECT_FALSE(platform::sendsToken(*away, first.origin));
  auto back = platform::redirectHop(urls(), *away, 302, "http://a.test/back", 1);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(platform::sendsToken(*back, first.origin));
}

TEST_F(RedirectPolicy, ADroppedBodyStaysDroppedOnLaterHops) {
  Hop first = start("POST", "http://a.test/start", payload);
  auto get = platform::redirectHop(urls(), first, 303, "/then", 0);
  ASSERT_TRUE(get) << get.error().message();
  auto kept = platform::redirectHop(urls(), *get, 307, "/last", 1);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->method, "GET");
  EXPECT_EQ(kept->body, std::nullopt);
  EXPECT_TRUE(kept->dropContentType);
}

TEST_F(RedirectPolicy, OnlyTheFiveRedirectStatusesAreFollowed) {
  struct Case {
    long status;
    bool redirect;
  };
  const Case cases[] = {
      {200, false}, {300, false}, {301, true}, {302, true}, {303, true},  {304, false},
      {305, false}, {306, false}, {307, true}, {308, true}, {309, false}, {399, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(platform::isRedirect(c.status), c.redirect);
  }
}

TEST_F(RedirectPolicy, TheFirstHopIsTheRequestAsGiven) {
  struct Case {
    const char* url;
    std::optional<Origin> origin;  // none: refused
    std::string message;
  };
  const Case cases[] = {
      {"http://a.test/x", Origin{"http", "a.test", "80"}, ""},
      {"HTTPS://A.Test/x", Origin{"https", "a.test", "443"}, ""},
      {"http://127.0.0.1:8080/x/../y", Origin{"http", "127.0.0.1", "8080"}, ""},
      {"ftp://a.test/x", std::nullopt,
       R"(GET "ftp://a.test/x": unsupported protocol scheme "ftp")"},
      {"a.test/x", std::nullopt, R"(GET "a.test/x": Bad scheme)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    platform::HttpRequest request;
    request.method = "GET";
    request.url = c.url;
    auto hop = platform::firstHop(urls(), request);
    if (!c.origin) {
      ASSERT_FALSE(hop);
      EXPECT_EQ(stageOf(hop.error()), HttpFailureStage::InvalidRequest);
      EXPECT_EQ(hop.error().message(), c.message);
      continue;
    }
    ASSERT_TRUE(hop) << hop.error().message();
    // Sent exactly as given, with no normalisation.
    EXPECT_EQ(hop->url, c.url);
    EXPECT_EQ(hop->origin, *c.origin);
    EXPECT_EQ(hop->method, "GET");
  }
}

}  // namespace
