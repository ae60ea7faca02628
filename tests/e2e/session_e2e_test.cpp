/*
 * Drives the command-line client as a child process against a dev server started for that test,
 * and checks exit status, exact wording and column layout. Expected texts are built from values
 * that exist only at run time, such as the server's port, the site's short id and the account's
 * email. Steps within a test share one client home and one server, so they depend on order: a
 * deploy, rename or sign-in sets up what later commands look for. ASSERT guards values that later
 * steps use, while EXPECT lets the test go on.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;
using e2e::siteDir;

int portOf(const std::string& host) { return std::stoi(host.substr(host.find(':') + 1)); }

// A signed-in user's whole session: deploy, look around, rename, read logs,
// delete, and the mistakes a user makes on the way.
TEST(SessionE2E, InstanceAndDeploymentCommands) {
  DevServer server;
  Cli cli;
  std::string shortId;
  // A failed ASSERT inside the helper returns from the helper alone; this wrapper ends the test
  // too, so an empty shortId never reaches the commands below.
  ASSERT_NO_FATAL_FAILURE(e2e::deployWithKey(cli, server, shortId));
  // The helper left PLOVEX_KEY set, which signs in this run as well. Deploying to the same site
  // again gives it a second deployment, which the "#2" and the two rows of deps below rely on.
  ASSERT_EQ(cli.run({"deploy", "--host", server.host, "--site", shortId, siteDir()}).status, 0);

  // Signed in through the credential file; the API key works as a token.
  cli.env.erase("PLOVEX_KEY");
  // The file also supplies the host, so the commands from here on pass no --host.
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + server.apiKey + R"("})");

  auto list = cli.run({"ls"});
  ASSERT_EQ(list.status, 0) << list.err;
  // The site has no name yet, so eight spaces follow the id: a gap of two, four for the blank NAME
  // column and another gap of two.
  EXPECT_TRUE(std::regex_search(
      list.out, std::regex("^ID        NAME  STATUS   CREATED\n" + shortId +
                           "        running  \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\n$")))
      << list.out;

  auto show = cli.run({"show", shortId});
  ASSERT_EQ(show.status, 0) << show.err;
  // The substr keeps the colon, giving for example ":8080" after "localhost", while the Git URL
  // carries the whole host and port.
  EXPECT_TRUE(std::regex_search(
      show.out,
      std::regex("^ID:      " + shortId + "\nStatus:  running\nCreated: .*\nURL:     http://" +
                 shortId + "\\.localhost" + server.host.substr(server.host.find(':')) +
                 "/\nGit URL: git@git\\." + server.host + ":" + shortId +
                 "\\.git\nDeploy:  #2\n$")))
      << show.out;

  // The name is trimmed and lowercased before it is stored, and "my-blog" then finds the instance
  // in place of the short id.
  auto renamed = cli.run({"rename", shortId, "  My-Blog "});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "Instance renamed to \"my-blog\".\nURL: http://my-blog.localhost" +
                             server.host.substr(server.host.find(':')) + "/\n");
  // A refused rename must leave the old name in force, since the commands below still use
  // "my-blog".
  auto badName = cli.run({"rename", "my-blog", "not a name!"});
  EXPECT_EQ(badName.status, 1);
  EXPECT_TRUE(badName.err.starts_with("Error: ")) << badName.err;

  // Newest comes first, and the second deploy has taken over from the first. The wide gap after
  // the status spans an empty COMMIT column.
  auto deps = cli.run({"deps", "my-blog"});
  ASSERT_EQ(deps.status, 0) << deps.err;
  EXPECT_TRUE(
      std::regex_search(deps.out, std::regex("^ID  STATUS      COMMIT  CREATED\n2   live        "
                                             "        .*\n1   superseded          .*\n$")))
      << deps.out;

  auto latest = cli.run({"logs", "my-blog"});
  ASSERT_EQ(latest.status, 0) << latest.err;
  EXPECT_NE(latest.out.find("Received 5 files"), std::string::npos) << latest.out;
  // A leading plus sign is accepted, so "+1" reads deployment 1. Both deployments sent the same
  // site, so the log text cannot tell which of them was read.
  auto first = cli.run({"logs", "my-blog", "+1"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("Received 5 files"), std::string::npos);
  // The whole argument has to be a number; a parser that stopped at the "x" would quietly show
  // deployment 1. By contrast, 99 below is well formed but names no deployment.
  auto badId = cli.run({"logs", "my-blog", "1x"});
  EXPECT_EQ(badId.status, 1);
  EXPECT_EQ(badId.err, "Error: invalid deployment id: 1x\n");
  auto noSuchDeployment = cli.run({"logs", "my-blog", "99"});
  EXPECT_EQ(noSuchDeployment.status, 1);

  auto unknown = cli.run({"show", "nosuch"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: instance not found: nosuch\n");
  // An empty identifier is answered with the usage text, not with "instance not found".
  auto empty = cli.run({"delete", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Error: usage: plovex-cli delete <identifier>\n");

  auto created = cli.run({"create"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_TRUE(created.out.starts_with("Instance created: ")) << created.out;

  auto deleted = cli.run({"rm", "my-blog"});
  ASSERT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Instance \"my-blog\" deleted.\n");
  // Asks the server again, so that the success message of rm is not the only evidence of the
  // deletion.
  auto gone = cli.run({"show", "my-blog"});
  EXPECT_EQ(gone.status, 1);

  // A new Cli has its own empty home and no PLOVEX_KEY, so nothing carries over from the session
  // above.
  Cli stranger;
  auto notSignedIn = stranger.run({"list"});
  EXPECT_EQ(notSignedIn.status, 1);
  EXPECT_EQ(notSignedIn.err, "Not logged in. Run: plovex-cli login\n");
}

TEST(SessionE2E, PasswordSignInThenList) {
  DevServer server;
  Cli cli;
  // Email and password are read from standard input, one line each.
  auto wrong = cli.run({"login", "--password", "--host", server.host},
                       server.email + "\nnot the password\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_TRUE(wrong.err.starts_with("Error: login failed: api error 401: ")) << wrong.err;

  // Spaces around the email are dropped, as the bare address in the expected output shows.
  auto login = cli.run({"login", "--password", "--host", server.host},
                       "  " + server.email + "  \n" + server.password + "\n");
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out, "Logged in as " + server.email + "\n");
  std::string stored = testing_support::readWhole(cli.home / ".config/plovex/credentials.json");
  EXPECT_TRUE(stored.starts_with("{\n  \"host\": \"" + server.host + "\",\n  \"token\": \""))
      << stored;
  // What is kept on disk is a token; the password itself must not be written there.
  EXPECT_EQ(stored.find(server.password), std::string::npos);

  auto list = cli.run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "No instances found.\n");
  EXPECT_EQ(cli.run({"logout"}).out, "Logged out.\n");
  // Fails because logout took away the stored sign-in that the same command used successfully just
  // before.
  EXPECT_EQ(cli.run({"list"}).status, 1);
}

TEST(SessionE2E, DeviceCodeSignInApprovedOnTheVerificationPage) {
  DevServer server({"--device-interval", "1"});
  Cli cli;
  std::vector<std::string> args = {PLOVEX_CLI_PATH, "login", "--device-code", "--host",
                                   server.host};
  // The instructions come on standard error.
  e2e::BackgroundProcess login(e2e::ProcessOptions{args, cli.env, "", false}, true);
  // The login runs in the background because it ends only after approval, so the test plays the
  // browser meanwhile. This waits for the prompt and keeps the code printed after it.
  auto code = login.waitForErrorLine("And enter code:   ");
  ASSERT_TRUE(code);

  httplib::Client http("127.0.0.1", portOf(server.host));
  auto page = http.Get(("/device?code=" + *code).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(*code), std::string::npos);
  EXPECT_NE(page->body.find("name=\"password\""), std::string::npos);
  // Approval takes the account's password, typed on the page.
  const std::string form = "code=" + *code + "&action=approve&password=";
  // A wrong password must not use up the code, because the next request approves that same one.
  auto wrong = http.Post("/device", form + "wrong", "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  // The password contains spaces, which have to be percent-encoded in a form body.
  auto approved = http.Post("/device", form + httplib::detail::encode_query_param(server.password),
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->status, 200);

  std::string out, err;
  EXPECT_EQ(login.finish(out, err), 0);
  // Matches all the error output left after the code line: three dots, then as many more as the
  // wait happened to add.
  EXPECT_TRUE(std::regex_match(err, std::regex("\nWaiting for authorization\\.\\.\\.\\.* done!\n")))
      << err;
  EXPECT_EQ(out, "Logged in as " + server.email + "\n");
  EXPECT_EQ(cli.run({"list"}).status, 0);
}

}  // namespace
