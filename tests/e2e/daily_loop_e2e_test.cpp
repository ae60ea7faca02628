/*
 * Runs the built command-line program through linking a folder, deploying it, following a build
 * and opening the site. The LoopTest cases share a fixture that starts a dev server, puts its key
 * and host in the client's environment and copies the example site, so each case can create an
 * instance and change the folder freely. The FollowBuild cases talk to BuildingService instead,
 * whose replies depend on how often it has been polled, which puts the growth and end of a build
 * under the test's control.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <filesystem>

#include "support/fixtures.h"
#include "support/raw_server.h"

namespace e2e {
namespace {

using testing_support::RawConnection;
using testing_support::RawServer;
using testing_support::readWhole;
using testing_support::TempDir;

// A copy of the example site in a folder of its own, for a link file to go in.
std::string copySite(const TempDir& dir) {
  std::string copy = dir / "site";
  std::filesystem::copy(siteDir(), copy, std::filesystem::copy_options::recursive);
  return copy;
}

// The dev server and a client with its key and host in the environment.
struct LoopTest : ::testing::Test {
  DevServer server;
  Cli cli;
  TempDir work;
  std::string site;
  void SetUp() override {
    cli.env["PLOVEX_KEY"] = server.apiKey;
    cli.env["PLOVEX_HOST"] = server.host;
    site = copySite(work);
  }
  // Takes the eight hex digits out of what create prints. The checks here are EXPECT because
  // gtest's ASSERT macros need a function returning void; if nothing matches, the group is
  // unmatched and the result is an empty string, so a caller has to test for that itself.
  std::string createInstance() {
    ProcessResult created = cli.run({"create"});
    EXPECT_EQ(created.status, 0) << created.err;
    std::smatch m;
    std::regex_search(created.out, m, std::regex("Instance created: ([0-9a-f]{8})"));
    return m[1].str();
  }
};

TEST_F(LoopTest, LinkDeployUnlinkRoundTrip) {
  std::string id = createInstance();
  ASSERT_FALSE(id.empty());
  ProcessResult linked = cli.run({"link", id, site});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.out, "Linked " + site + " to " + id + " on " + server.host + "\n");
  std::string file = site + "/.plovex/link.json";
  EXPECT_EQ(readWhole(file), "{\"host\":\"" + server.host + "\",\"instance\":\"" + id + "\"}\n");
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: the owner may write, everyone
  // may read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The second round shows that a deploy leaves the link in place and goes to the same instance
  // again.
  for (int i = 0; i < 2; ++i) {
    ProcessResult deployed = cli.run({"deploy", site});
    ASSERT_EQ(deployed.status, 0) << deployed.err;
    EXPECT_NE(deployed.err.find("Using instance " + id + " from " + file + "\n"), std::string::npos)
        << deployed.err;
    EXPECT_EQ(deployedShortId(deployed), id);
  }
  ProcessResult deployments = cli.run({"deployments", id});
  // The newline ties the number to the start of a row and the space ends it, so a 2 inside an id
  // or a time, or a row 20, does not match.
  EXPECT_NE(deployments.out.find("\n2 "), std::string::npos) << deployments.out;

  ProcessResult unlinked = cli.run({"unlink", site});
  ASSERT_EQ(unlinked.status, 0) << unlinked.err;
  EXPECT_FALSE(std::filesystem::exists(site + "/.plovex"));
  ProcessResult fresh = cli.run({"deploy", site});
  ASSERT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_EQ(fresh.err.find("Using instance"), std::string::npos);
  // With the link gone, the same command lands on a different instance instead of the old one.
  EXPECT_NE(deployedShortId(fresh), id);
}

TEST_F(LoopTest, ALinkToADeletedInstanceSaysToUnlinkOrLink) {
  std::string id = createInstance();
  ASSERT_EQ(cli.run({"link", id, site}).status, 0);
  ASSERT_EQ(cli.run({"delete", "--yes", id}).status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"deploy", site}, std::vector<std::string>{"open"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> command = args;
    // open finds the link in the folder it runs in.
    if (args[0] == "open")
      command = {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" open", site, PLOVEX_CLI_PATH};
    // After sh -c and its script, the next argument becomes $0 (the site folder) and the one after
    // it $1 (the program). The exec replaces the shell, so the status checked is the program's
    // own.
    ProcessResult run = args[0] == "open" ? runProcess(ProcessOptions{command, cli.env, "", false})
                                          : cli.run(command);
    EXPECT_EQ(run.status, 1);
    // The message names the folder as the command knew it: the path given to deploy, or "." for
    // open.
    std::string where = args[0] == "open" ? "." : site;
    EXPECT_NE(run.err.find("Error: instance " + id + " linked in " + where +
                           "/.plovex/link.json no longer exists. Run: plovex-cli unlink " + where),
              std::string::npos)
        << run.err;
  }
}

TEST_F(LoopTest, ALinkMadeForAnotherHostSendsNothing) {
  std::string id = createInstance();
  ASSERT_EQ(cli.run({"link", id, site}).status, 0);
  ScriptedServer other;
  ProcessResult run = cli.run({"deploy", site, "--host", other.host()});
  EXPECT_EQ(run.status, 1);
  // An empty record shows that the mismatch was found before any request went out, not after a
  // refusal.
  EXPECT_TRUE(other.seen().empty());
  EXPECT_NE(run.err.find("links this folder to an instance on " + server.host +
                         ", but this command would go to " + other.host() + "; nothing was sent"),
            std::string::npos)
      << run.err;
  // --site wins over the link, and is no mismatch.
  ProcessResult chosen = cli.run({"deploy", site, "--site", id});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.err.find("Using instance"), std::string::npos);
}

TEST_F(LoopTest, DeployWaitAndLogsFollowOnAFinishedBuild) {
  std::string id = createInstance();
  ASSERT_EQ(cli.run({"link", id, site}).status, 0);
  ProcessResult waited = cli.run({"deploy", site, "--wait"});
  ASSERT_EQ(waited.status, 0) << waited.err;
  EXPECT_NE(waited.out.find("Deployed! Site live at: "), std::string::npos);
  EXPECT_TRUE(waited.out.ends_with("Deployment 1 finished: live\n")) << waited.out;

  ProcessResult followed = cli.run({"logs", id, "--follow"});
  ASSERT_EQ(followed.status, 0) << followed.err;
  ProcessResult logs = cli.run({"logs", id});
  // Following puts the result on a line of its own, so a log without a final newline gains one
  // before the comparison.
  std::string log = logs.out.ends_with("\n") ? logs.out : logs.out + "\n";
  EXPECT_EQ(followed.out, log + "Deployment 1 finished: live\n");
}

TEST_F(LoopTest, OpenHandsTheAddressToTheBrowser) {
  std::string id = createInstance();
  std::string browser = work.write("browser.sh", "#!/bin/sh\nprintf '%s' \"$1\" >\"$0.out\"\n");
  ::chmod(browser.c_str(), 0755);
  cli.env["BROWSER"] = browser;
  ProcessResult opened = cli.run({"open", id});
  ASSERT_EQ(opened.status, 0) << opened.err;
  std::string url =
      "http://" + id + ".localhost:" + server.host.substr(server.host.find(':') + 1) + "/";
  EXPECT_EQ(opened.out, url + "\n");
  // The browser starts detached; give it a moment to write.
  for (int i = 0; i < 100 && !std::filesystem::exists(browser + ".out"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The shell creates the output file before printf fills it, so a file that exists may still be
  // empty for a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readWhole(browser + ".out"), url);

  // No browser at all: the address alone, and success.
  cli.env.erase("BROWSER");
  ProcessResult printed = cli.run({"open", id});
  EXPECT_EQ(printed.status, 0) << printed.err;
  EXPECT_EQ(printed.out, url + "\n");
}

// A service whose deployment 7 of "s" builds for `finishAfter` polls, its log
// gaining a line (and half of the next) on every poll.
class BuildingService {
 public:
  explicit BuildingService(int finishAfter)
      : finishAfter_(finishAfter), server_([this](RawConnection& c) { answer(c); }) {}
  std::string host() const { return server_.host(); }

 private:
  void answer(RawConnection& connection) {
    std::string request = connection.readRequest();
    std::string body;
    if (request.starts_with("GET /api/v1/instances/s/deployments ")) {
      int poll = ++listPolls_;
      // Polls count from 1: with finishAfter 3, polls 1 and 2 say building and poll 3 says live.
      // With 0 the build never finishes.
      bool finished = finishAfter_ > 0 && poll >= finishAfter_;
      // The finish time is filled in even while building; only Valid and the status tell the two
      // states apart.
      body = std::string("[{\"id\":7,\"status\":\"") + (finished ? "live" : "building") +
             "\",\"created_at\":\"2026-12-16T10:00:00Z\",\"finished_at\":{\"Time\":"
             "\"2026-12-16T10:00:09Z\",\"Valid\":" +
             (finished ? "true" : "false") + "}}]";
    } else if (request.starts_with("GET /api/v1/instances/s/deployments/7/logs ")) {
      // The log read after the list: one more line than that poll saw, so
      // the log grows between the two reads too.
      int lines = listPolls_ + 1;
      std::string log;
      for (int i = 1; i <= lines; ++i) log += "line " + std::to_string(i) + "\\n";
      log += "half";
      body = "{\"logs\":\"" + log + "\",\"status\":\"building\"}";
    } else {
      connection.send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  int finishAfter_;
  std::atomic<int> listPolls_{0};
  // Declared last, so the fields that answer() reads are initialized before the server exists and
  // outlive it on destruction.
  RawServer server_;
};

// A client that talks to `service` with a key.
struct FollowingCli : Cli {
  explicit FollowingCli(const BuildingService& service) {
    env["PLOVEX_KEY"] = "k";
    env["PLOVEX_HOST"] = service.host();
  }
};

TEST(FollowBuild, AGrowingLogIsPrintedOnceLineByLine) {
  BuildingService service(3);
  ProcessResult run = FollowingCli(service).run({"logs", "s", "7", "--follow"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "line 1\nline 2\nline 3\nline 4\nhalf\nDeployment 7 finished: live\n");
}

TEST(FollowBuild, TimeoutEndsWithStatus1NamingTheDeployment) {
  BuildingService service(0);
  ProcessResult run = FollowingCli(service).run({"logs", "s", "7", "--follow", "--timeout", "1s"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "line 1\nline 2\nline 3\n");
  EXPECT_EQ(run.err, "Error: timed out after 1s waiting for deployment 7 of s to finish\n");
}

// A test run in the background of a shell inherits SIGINT ignored, and so
// would the child; it must start with SIGINT at its default, as from a
// terminal.
class DefaultInterrupt {
 public:
  DefaultInterrupt() {
    struct sigaction dflt = {};
    dflt.sa_handler = SIG_DFL;
    sigemptyset(&dflt.sa_mask);
    ::sigaction(SIGINT, nullptr, &saved_);
    // Only an ignored SIGINT needs changing: exec keeps ignored signals ignored but resets handled
    // ones to the default.
    if (saved_.sa_handler == SIG_IGN) ::sigaction(SIGINT, &dflt, nullptr);
  }
  ~DefaultInterrupt() { ::sigaction(SIGINT, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

TEST(FollowBuild, CtrlCStopsWithStatus130) {
  BuildingService service(0);
  FollowingCli cli(service);
  std::unique_ptr<BackgroundProcess> follow;
  {
    // Covers only the start of the child; the test process gets its former setting back when the
    // block ends.
    DefaultInterrupt asFromATerminal;
    follow = std::make_unique<BackgroundProcess>(
        ProcessOptions{{PLOVEX_CLI_PATH, "logs", "s", "7", "--follow"}, cli.env, "", false});
  }
  // Seeing output first makes sure the program is already following when the signal arrives.
  ASSERT_TRUE(follow->waitForLine("line 1").has_value());
  follow->signal(SIGINT);
  std::string rest;
  // 130 is the shell convention of 128 plus the signal number, 2 for SIGINT.
  EXPECT_EQ(follow->finish(rest, 10), 130);
}

}  // namespace
}  // namespace e2e
