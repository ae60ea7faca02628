/*
 * Runs the command line program as a separate process and checks its exit status and output,
 * against a dev server or one that records requests. The SignedIn tests start with stored
 * credentials and one deployed instance, then check what a command did by asking the server again
 * through commands such as list, show and deps. Cli gives a command a pipe for input, while
 * AtTerminal gives it a pseudo-terminal, where deleting an instance or deploying the home
 * directory asks first. There the echo of what is typed comes back as part of the screen.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "cli_at_terminal.h"
#include "support/fixtures.h"

namespace {

using e2e::AtTerminal;
using e2e::Cli;
using e2e::deployedShortId;
using e2e::DevServer;
using e2e::siteDir;

// Each test gets a server, a home directory and an instance of its own, so it can delete, rename
// or sign out without disturbing the others.
struct SignedIn : ::testing::Test {
  DevServer server;
  Cli cli;
  std::string shortId;
  void SetUp() override {
    cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + server.apiKey + R"("})");
    auto deployed = cli.run({"deploy", siteDir()});
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on shortId.
    ASSERT_EQ(deployed.status, 0) << deployed.err;
    shortId = deployedShortId(deployed);
    ASSERT_FALSE(shortId.empty()) << deployed.out;
  }
  size_t deploymentsOf(const std::string& instance) {
    auto deps = cli.run({"deps", instance});
    EXPECT_EQ(deps.status, 0) << deps.err;
    // The first line is a heading: two deployments print three lines and give 2.
    return static_cast<size_t>(std::count(deps.out.begin(), deps.out.end(), '\n')) - 1;
  }
};

TEST_F(SignedIn, DeployWithTheSiteAfterTheDirectoryRedeploysIt) {
  auto again = cli.run({"deploy", siteDir(), "--site", shortId});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(deployedShortId(again), shortId) << again.out;
  EXPECT_EQ(deploymentsOf(shortId), 2u);
  auto list = cli.run({"list"});
  // The heading and one instance: a deploy that made a second instance would print three lines.
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
}

TEST_F(SignedIn, HelpWordsChangeNothing) {
  std::string credentials = cli.home / ".config/plovex/credentials.json";
  auto logoutHelp = cli.run({"logout", "-h"});
  EXPECT_EQ(logoutHelp.status, 0);
  EXPECT_EQ(logoutHelp.err, "");
  EXPECT_TRUE(logoutHelp.out.starts_with("Usage: plovex-cli logout\n")) << logoutHelp.out;
  EXPECT_TRUE(std::filesystem::exists(credentials));

  // Taken as real commands these would create, delete or deploy; the list below still has its
  // heading and one instance, with one deployment.
  for (std::vector<std::string> args : {std::vector<std::string>{"create", "-h"},
                                        {"create", "--help"},
                                        {"rm", shortId, "-help"},
                                        {"deploy", siteDir(), "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto help = cli.run(args);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: plovex-cli ")) << help.out;
    EXPECT_EQ(help.err, "");
  }
  auto list = cli.run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  EXPECT_EQ(deploymentsOf(shortId), 1u);
}

TEST_F(SignedIn, DeleteAsksAtATerminal) {
  const std::string prompt = "Delete instance " + shortId + "? [y/N] ";
  {
    AtTerminal run(cli, {"rm", shortId});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("n\n");
    // The typed n comes back as the terminal's echo, and the terminal turns a newline into \r\n,
    // so the screen shows both. The question itself was consumed by the read before.
    EXPECT_EQ(run.screen("Not deleted.\r\n"), "n\r\nNot deleted.\r\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 1);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(cli.run({"show", shortId}).status, 0);
  {
    AtTerminal run(cli, {"delete", shortId});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("yes\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(out, "Instance \"" + shortId + "\" deleted.\n");
  }
  EXPECT_EQ(cli.run({"show", shortId}).status, 1);
}

TEST_F(SignedIn, DeployingTheHomeDirectoryAsksAtATerminal) {
  const std::string prompt = "Deploy your whole home directory? [y/N] ";
  cli.home.write("index.html", "<p>home</p>");
  {
    AtTerminal run(cli, {"deploy", cli.home.path()});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("n\n");
    EXPECT_EQ(run.screen("Not deployed.\r\n"), "n\r\nNot deployed.\r\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 1);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(deploymentsOf(shortId), 1u);
  auto list = cli.run({"list"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  {
    // Here --site comes before the directory, the other order from the redeploy test; both must be
    // understood.
    AtTerminal run(cli, {"deploy", "--site", shortId, cli.home.path()});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("y\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    // The home directory also holds the stored credentials under .config/plovex; a count of one
    // file shows that they are left out of the upload.
    EXPECT_NE(out.find("Deploying 1 files to "), std::string::npos) << out;
  }
  EXPECT_EQ(deploymentsOf(shortId), 2u);
}

TEST_F(SignedIn, DeleteNamesTheInstanceAndAsksNothingForAnUnknownOne) {
  // After the rename the question shows the name with the short id in brackets; an instance
  // without a name shows the id alone.
  ASSERT_EQ(cli.run({"rename", shortId, "my-blog"}).status, 0);
  const std::string prompt = "Delete instance my-blog (" + shortId + ")? [y/N] ";
  {
    AtTerminal run(cli, {"delete", "my-blog"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("n\n");
    EXPECT_EQ(run.screen("Not deleted.\r\n"), "n\r\nNot deleted.\r\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 1);
  }
  // This run has its errors on a pipe, ending in \n; for the comparison with the terminal below,
  // that last character is replaced by \r\n.
  auto show = cli.run({"show", "nosuch"});
  EXPECT_EQ(show.status, 1);
  {
    AtTerminal run(cli, {"delete", "nosuch"});
    ASSERT_TRUE(run.started());
    // The same error as show, at once, with no question before it.
    EXPECT_EQ(run.screen(""), show.err.substr(0, show.err.size() - 1) + "\r\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 1);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(cli.run({"show", "my-blog"}).status, 0);
}

TEST_F(SignedIn, LoginFollowsTheHostRuleAndPromptsOnStandardError) {
  // The stored host is the dev server: a plain login goes there, and the
  // prompts stay off standard output.
  {
    AtTerminal run(cli, {"login", "--password"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen("Email: "), "Email: ");
    run.type(server.email + "\n");
    EXPECT_EQ(run.screen("Password: "), server.email + "\r\nPassword: ");
    run.type(server.password + "\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(out, "Logged in as " + server.email + "\n");
  }
  // Without a stored sign-in, PLOVEX_HOST (pasted as the server prints it)
  // names the host; the saved host is its name and port.
  ASSERT_EQ(cli.run({"logout"}).status, 0);
  cli.env["PLOVEX_HOST"] = "http://" + server.host + "/";
  // Standard input is a pipe here, so no prompt is printed and err stays empty.
  auto login = cli.run({"login", "--password"}, server.email + "\n" + server.password + "\n");
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_EQ(login.out, "Logged in as " + server.email + "\n");
  EXPECT_EQ(login.err, "");
  // With the variable gone, the commands below find the server through --host or the stored host.
  cli.env.erase("PLOVEX_HOST");
  std::string stored = testing_support::readWhole(cli.home / ".config/plovex/credentials.json");
  EXPECT_TRUE(stored.starts_with("{\n  \"host\": \"" + server.host + "\",")) << stored;
  // Every command takes --host, and the stored host serves when it is left out.
  EXPECT_EQ(cli.run({"list", "--host", "http://" + server.host}).status, 0);
  EXPECT_EQ(cli.run({"whoami"}).status, 0);
}

TEST_F(SignedIn, DeleteWithYesOrFromAScriptDoesNotAsk) {
  auto again = cli.run({"create"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The id is the eight characters after the fixed words.
  std::string second = again.out.substr(std::string("Instance created: ").size(), 8);
  {
    AtTerminal run(cli, {"rm", "--yes", shortId});
    ASSERT_TRUE(run.started());
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(out, "Instance \"" + shortId + "\" deleted.\n");
  }
  // The n answers nothing: without a terminal no question is asked and the instance goes.
  auto scripted = cli.run({"rm", second}, "n\n");  // standard input is a pipe
  EXPECT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_EQ(scripted.err, "");
  EXPECT_EQ(cli.run({"list"}).out, "No instances found.\n");
}

TEST_F(SignedIn, ARefusedSignInSaysWhatToDo) {
  // Overwrites the working sign-in from SetUp with a token the server does not accept.
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":"expired"})");
  auto list = cli.run({"list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_TRUE(list.err.starts_with("Error: failed to list instances: ")) << list.err;
  EXPECT_TRUE(list.err.ends_with(
      "\nYour sign-in is no longer valid. Run: plovex-cli login --host " + server.host + "\n"))
      << list.err;
}

TEST(CommandLineE2E, VersionFromTheBuild) {
  Cli cli;
  for (std::string form : {"version", "--version", "-V"}) {
    auto version = cli.run({form});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "plovex-cli " PLOVEX_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
}

TEST(CommandLineE2E, CreateHelpSendsNoRequest) {
  e2e::ScriptedServer server;
  Cli cli;
  cli.storeCredentials(R"({"host":")" + server.host() + R"(","token":"t"})");
  auto help = cli.run({"create", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "Usage: plovex-cli create [flags]\n\nCreate a new instance.\n\nFlags:\n"
            "  -host string\n    \tPlovex host (or set PLOVEX_HOST)\n"
            "  -json\n    \tPrint the result as one JSON document\n");
  EXPECT_EQ(help.err, "");
  // A mistake in the arguments ends with status 2, while the failed and declined commands above
  // end with 1.
  auto tooMany = cli.run({"show", "a", "b"});
  EXPECT_EQ(tooMany.status, 2);
  EXPECT_TRUE(tooMany.err.starts_with("Error: too many arguments: b\nUsage: plovex-cli show"))
      << tooMany.err;
  // Covers both runs: help and the argument error are settled before any request goes out.
  EXPECT_TRUE(server.seen().empty());
}

}  // namespace
