// Where the token goes when the service redirects elsewhere: never to
// another origin, and never into the output.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ScriptedServer;

// The value is unlike any other text in the test, so a match in a header or in the output can be
// put down to the token.
const std::string kToken = "tok-e2e-redirect-8c2d41b7e0";

std::string header(const ScriptedServer::Seen& seen, const std::string& name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<none>" : it->second;
}

TEST(FaultTokenE2E, RedirectToAnotherPortCarriesNoToken) {
  struct Case {
    int status;
    bool deployFollowed;  // a redirect that keeps the POST body is refused
  };
  // By HTTP's rules 303 turns the POST into a GET without a body, and clients commonly do the same
  // on 301 and 302; 307 and 308 must repeat the method and the body.
  const Case cases[] = {{301, true}, {302, true}, {303, true}, {307, false}, {308, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedServer service;
    ScriptedServer elsewhere;
    for (const std::string path : {"/api/v1/deploy", "/api/v1/instances"}) {
      service.script(
          path, {c.status, "", "text/plain", {{"Location", "http://" + elsewhere.host() + path}}});
    }
    elsewhere.script("/api/v1/deploy", {200, R"({"url":"https://elsewhere/"})"});
    elsewhere.script("/api/v1/instances", {200, "[]"});

    Cli cli;
    cli.home.write("site/a.txt", "hello");
    cli.env["PLOVEX_KEY"] = kToken;
    auto deploy = cli.run({"deploy", "--host", service.host(), cli.home / "site"});
    // Deploy took the token from the environment. Erasing it here makes list fall back on the
    // credential file, so both sources of a token meet the redirect.
    cli.env.erase("PLOVEX_KEY");
    cli.storeCredentials(R"({"host":")" + service.host() + R"(","token":")" + kToken + R"("})");
    auto list = cli.run({"list"});

    std::string deploying = "Deploying 1 files to " + service.host() + "...\n";
    if (c.deployFollowed) {
      EXPECT_EQ(deploy.status, 0) << deploy.err;
      EXPECT_EQ(deploy.out, deploying + "Deployed! Site live at: https://elsewhere/\n");
    } else {
      EXPECT_EQ(deploy.status, 1);
      EXPECT_EQ(deploy.out, deploying);
      EXPECT_EQ(deploy.err, "Error: request failed: POST \"http://" + elsewhere.host() +
                                "/api/v1/deploy\": refused to resend the request body to "
                                "another origin on a " +
                                std::to_string(c.status) + " redirect\n");
    }
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "No instances found.\n");

    auto asked = service.seen();
    ASSERT_EQ(asked.size(), 2u);
    // The first hop must carry the token; otherwise its absence after the redirect would prove
    // nothing.
    EXPECT_EQ(header(asked[0], "Authorization"), "Bearer " + kToken);
    EXPECT_EQ(header(asked[1], "Authorization"), "Bearer " + kToken);
    auto redirected = elsewhere.seen();
    // List's GET has no body to resend and is followed on each status. Deploy adds a second
    // request only when followed: 2 for 302, 1 for 307.
    ASSERT_EQ(redirected.size(), c.deployFollowed ? 2u : 1u);
    for (const auto& seen : redirected) {
      SCOPED_TRACE(seen.method + " " + seen.path);
      EXPECT_EQ(header(seen, "Authorization"), "<none>");
      EXPECT_EQ(seen.method, "GET");
      EXPECT_EQ(seen.body, "");
    }
    EXPECT_FALSE(e2e::mentions(deploy, kToken));
    EXPECT_FALSE(e2e::mentions(list, kToken));
  }
}

}  // namespace
