/*
 * Checks the deploy command from the outside: what it sends, what it prints and how it exits. The
 * first two tests use a real dev server, so a deployed site can be fetched, claimed and deployed
 * again. Those that need exact requests or odd replies use ScriptedServer, which returns a
 * prepared status and body and records what arrived for the test to read afterwards. The remaining
 * checks cover failures that need no server, such as a bad flag or an unreachable host.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;
using e2e::ScriptedServer;
using e2e::siteDir;

// Gives a missing header a visible value, so that absence can be checked with EXPECT_EQ and is not
// confused with a header that is present but empty.
std::string header(const ScriptedServer::Seen& seen, const std::string& name) {
  auto it = seen.headers.find(name);
  return it == seen.headers.end() ? "<none>" : it->second;
}

TEST(DeployE2E, AnonymousDeployToDevServerIsServedAndClaimable) {
  DevServer server;
  Cli cli;
  auto result = cli.run({"deploy", "--host", server.host, siteDir()});
  ASSERT_EQ(result.status, 0) << result.err;
  // Every file but .env is text and deployed; .env is expected to stay home.
  EXPECT_EQ(result.err, "");
  std::string port = server.host.substr(server.host.find(':') + 1);
  std::smatch m;
  // Group 1 captures the site's short id, which the requests below need for the Host header. The
  // match refers into result.out, so result has to stay alive and unchanged while m is used.
  ASSERT_TRUE(std::regex_search(
      result.out, m,
      std::regex("^Deploying 5 files to " + server.host +
                 "\\.\\.\\.\nDeployed! Site live at: http://([0-9a-f]{8})\\.localhost:" + port +
                 "/\n")))
      << result.out;
  EXPECT_NE(result.out.find("  curl -X POST http://" + server.host + "/api/v1/claim \\\n"),
            std::string::npos);

  // The site answers on its own host name, as a browser resolving
  // "<id>.localhost" to the loopback address would ask for it.
  httplib::Client http("127.0.0.1", std::stoi(port));
  // The connection goes to the loopback address and the Host header alone selects the site, so the
  // test does not depend on the machine resolving names under localhost.
  httplib::Headers site{{"Host", m[1].str() + ".localhost:" + port}};
  auto page = http.Get("/", site);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Plovex example site</title>"), std::string::npos);
  auto nested = http.Get("/about/", site);
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->status, 200);
  // Confirms from the server's side that .env was not deployed, beyond the count of 5 files.
  EXPECT_EQ(http.Get("/.env", site)->status, 404);
  auto logo = http.Get("/images/logo.svg", site);
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->status, 200);
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/svg+xml");

  // The printed claim token claims the site for the account.
  std::string tokenLine = result.out.substr(result.out.find("\"claim_token\": \"") + 16);
  // tokenLine begins right after the 16 characters of the key, colon, space and opening quote, so
  // the token runs up to the next quote.
  std::string token = tokenLine.substr(0, tokenLine.find('"'));
  auto claimed =
      http.Post("/api/v1/claim", httplib::Headers{{"Authorization", "Bearer " + server.apiKey}},
                "{\"claim_token\": \"" + token + "\"}", "application/json");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->status, 200) << claimed->body;
}

TEST(DeployE2E, KeyedDeployAndRedeployToSite) {
  DevServer server;
  Cli cli;
  std::string shortId;
  e2e::ProcessResult first;
  // A failed ASSERT inside a helper returns only from the helper; this wrapper ends the test too,
  // so the steps below do not run with an unset shortId.
  ASSERT_NO_FATAL_FAILURE(e2e::deployWithKey(cli, server, shortId, &first));
  EXPECT_EQ(first.out.find("anonymous"), std::string::npos);

  auto again = cli.run({"deploy", "--host", server.host, "--site", shortId, siteDir()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("http://" + shortId + ".localhost:"), std::string::npos);

  auto unknown = cli.run({"deploy", "--host", server.host, "--site", "nosuchsite", siteDir()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(unknown.err.starts_with("Error: ")) << unknown.err;

  // A new Cli carries over nothing from the successful runs, so the wrong key is the one being
  // judged.
  Cli badKey;
  auto refused = badKey.run({"deploy", "--key", "wrong", "--host", server.host, siteDir()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: ")) << refused.err;
}

TEST(DeployE2E, RequestCarriesExactlyTheRightHeaders) {
  ScriptedServer server;
  // A reply with a url is what makes the program report success, so the runs below can exit with
  // 0.
  server.body = R"({"url":"https://done"})";
  Cli cli;
  cli.home.write("site/a.txt", "hello");

  auto anonymous = cli.run({"deploy", "--host", server.host(), cli.home / "site"});
  ASSERT_EQ(anonymous.status, 0) << anonymous.err;
  // The variable stays set for the third run as well, so that run shows --key winning over the
  // environment.
  cli.env["PLOVEX_KEY"] = "env-key";
  ASSERT_EQ(cli.run({"deploy", "--host", server.host(), cli.home / "site"}).status, 0);
  ASSERT_EQ(
      cli.run({"deploy", "--key", "flag-key", "--host", server.host(), cli.home / "site"}).status,
      0);

  auto seen = server.seen();
  // One request for each deploy, in the order of the runs: no key, key from the environment, key
  // from the flag.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v1/deploy");
  EXPECT_EQ(seen[0].body, R"({"files":[{"name":"a.txt","content":"hello"}]})");
  EXPECT_EQ(header(seen[0], "Content-Type"), "application/json");
  // The length in bytes of the body compared above: 36 up to the content value, 7 for "hello" with
  // its quotes, and 3 closing brackets.
  EXPECT_EQ(header(seen[0], "Content-Length"), "46");
  EXPECT_EQ(header(seen[0], "Authorization"), "<none>");
  // Expect would make the client wait for an interim answer before sending the body.
  EXPECT_EQ(header(seen[0], "Expect"), "<none>");
  EXPECT_EQ(header(seen[0], "Cookie"), "<none>");
  EXPECT_EQ(header(seen[1], "Authorization"), "Bearer env-key");
  EXPECT_EQ(header(seen[2], "Authorization"), "Bearer flag-key");
}

TEST(DeployE2E, StoredTokenGoesOnlyToItsHost) {
  ScriptedServer stored;
  ScriptedServer other;
  stored.body = other.body = R"({"url":"https://done"})";
  Cli cli;
  cli.home.write("site/a.txt", "hello");
  cli.storeCredentials(R"({"host":")" + stored.host() + R"(","token":"secret-token"})");

  // With no --host given, the host comes from the stored credentials, as the Deploying line then
  // shows.
  auto toStored = cli.run({"deploy", cli.home / "site"});
  ASSERT_EQ(toStored.status, 0) << toStored.err;
  EXPECT_EQ(toStored.out.substr(0, toStored.out.find('\n')),
            "Deploying 1 files to " + stored.host() + "...");
  ASSERT_EQ(stored.seen().size(), 1u);
  EXPECT_EQ(header(stored.seen()[0], "Authorization"), "Bearer secret-token");

  // Another host gets no token, and the warning comes before the Deploying
  // line even through one pipe.
  auto toOther = cli.run({"deploy", "--host", other.host(), cli.home / "site"}, "", true);
  ASSERT_EQ(toOther.status, 0) << toOther.combined;
  EXPECT_TRUE(toOther.combined.starts_with("Warning: not sending the stored token for " +
                                           stored.host() + " to " + other.host() +
                                           "\nDeploying 1 files to " + other.host() + "...\n"))
      << toOther.combined;
  ASSERT_EQ(other.seen().size(), 1u);
  EXPECT_EQ(header(other.seen()[0], "Authorization"), "<none>");
  // The combined output holds stdout and stderr, so this covers the warning as well.
  EXPECT_EQ(toOther.combined.find("secret-token"), std::string::npos);
}

TEST(DeployE2E, RepliesDecideSuccessNotStatus) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::string contentType;
    int exit;
    std::string tail;  // stdout after the Deploying line, or stderr on failure
  };
  // A url without an error succeeds even with status 500, while an empty reply fails even with
  // 200. In the error case the body holds a url too, which shows that error takes precedence.
  const Case cases[] = {
      {"500 with url", 500, R"({"url":"https://ok"})", "application/json", 0,
       "Deployed! Site live at: https://ok\n"},
      {"html page", 502, "<html><body>Bad Gateway</body></html>", "text/html", 1,
       "Error: unexpected response: <html><body>Bad Gateway</body></html>\n"},
      {"error reply", 400, R"({"error":"files must not be empty","url":"x"})", "application/json",
       1, "Error: files must not be empty\n"},
      {"empty reply", 200, "", "text/plain", 1, "Error: unexpected response: \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and home for each case keep requests and files from one case out of the next.
    ScriptedServer server;
    server.status = c.status;
    server.body = c.body;
    server.contentType = c.contentType;
    Cli cli;
    cli.home.write("site/a.txt", "hello");
    auto result = cli.run({"deploy", "--host", server.host(), cli.home / "site"});
    EXPECT_EQ(result.status, c.exit);
    // This line is printed before the reply is known, so stdout has it on failure too, and only
    // the error goes to stderr.
    std::string deploying = "Deploying 1 files to " + server.host() + "...\n";
    if (c.exit == 0) {
      EXPECT_EQ(result.out, deploying + c.tail);
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.out, deploying);
      EXPECT_EQ(result.err, c.tail);
    }
  }
}

TEST(DeployE2E, ClaimInstructionsByteForByte) {
  ScriptedServer server;
  // The site object is an extra field; the output expected below is the same as if it were not
  // there.
  server.body = R"({"url":"http://site.example/","claim_token":"claim-abc123","site":{"id":1}})";
  Cli cli;
  cli.home.write("site/a.txt", "hello");
  auto result = cli.run({"deploy", "--host", server.host(), cli.home / "site"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The token appears twice, in the curl body and in the claim command, while the key is left as a
  // placeholder for the user to fill in.
  EXPECT_EQ(result.out, "Deploying 1 files to " + server.host() +
                            "...\n"
                            "Deployed! Site live at: http://site.example/\n"
                            "\n"
                            "This is an anonymous deploy; its claim token can be used once. "
                            "Claim this site with:\n"
                            "  curl -X POST http://" +
                            server.host() +
                            "/api/v1/claim \\\n"
                            "    -H 'Authorization: Bearer YOUR_API_KEY' \\\n"
                            "    -H 'Content-Type: application/json' \\\n"
                            "    -d '{\"claim_token\": \"claim-abc123\"}'\n"
                            "Or run: plovex-cli claim claim-abc123\n");
}

TEST(DeployE2E, UnreachableServiceAndBadHost) {
  Cli cli;
  cli.home.write("site/a.txt", "hello");
  // Port 1 on loopback: nothing listens there.
  auto refused = cli.run({"deploy", "--host", "127.0.0.1:1", cli.home / "site"});
  // A request that fails while running exits with 1; the malformed host below is a usage error and
  // exits with 2.
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("Error: request failed: ")) << refused.err;
  // A host that is no host is a usage error, said before anything is sent.
  auto malformed = cli.run({"deploy", "--host", "bad host", cli.home / "site"});
  EXPECT_EQ(malformed.status, 2);
  EXPECT_TRUE(malformed.err.starts_with("Error: --host: invalid host \"bad host\": "))
      << malformed.err;
}

TEST(DeployE2E, ExitStatusesOfTheEntry) {
  Cli cli;
  EXPECT_EQ(cli.run({}).status, 1);
  EXPECT_EQ(cli.run({"help"}).status, 0);
  // A leading dash does not make the first argument a flag: it is looked up as a command name and
  // gets a suggestion. The whole message goes to stderr.
  auto unknown = cli.run({"-help"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(unknown.err.starts_with(
      "Unknown command: -help\nDid you mean \"help\"?\n\nUsage: plovex-cli"))
      << unknown.err;
  EXPECT_EQ(unknown.out, "");
  // An undefined flag exits with 2 and is reported with a single dash, however it was typed. A
  // missing directory, checked last, exits with 1.
  auto badFlag = cli.run({"deploy", "--nosuch", "x"});
  EXPECT_EQ(badFlag.status, 2);
  EXPECT_TRUE(
      badFlag.err.starts_with("flag provided but not defined: -nosuch\nUsage: plovex-cli "
                              "deploy <directory> [flags]\n"))
      << badFlag.err;
  EXPECT_EQ(cli.run({"deploy"}).status, 1);
}

}  // namespace
