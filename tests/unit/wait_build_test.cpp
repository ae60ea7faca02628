/*
 * Checks how `logs --follow` polls a deployment until it finishes, printing a growing build log
 * without repeating any of it. LogTail is tested directly first; the other tests run the whole
 * command against scripted replies for the list and log paths. Waiting happens on the test
 * environment's clock, so elapsed time, sleep steps and poll counts can be compared exactly. The
 * remaining tests cover how a wait ends: a finished deployment, a timeout, Ctrl-C, a failed reply,
 * or flags refused before any request.
 */
#include "cli/wait_build.h"

#include <gtest/gtest.h>

#include "service_script.h"
#include "support/test_env.h"

namespace {

using testing_support::buildLog;
using testing_support::deploymentList;
using testing_support::ServiceScript;
using testing_support::TestEnv;

const std::string listPath = "GET /api/v1/instances/site1/deployments";
const std::string logsPath = "GET /api/v1/instances/site1/deployments/7/logs";

// Says Ctrl-C came once it has been asked `after` times.
class CountedInterruption : public platform::Interruption {
 public:
  explicit CountedInterruption(int after) : left_(after) {}
  // Counts down on each question, so with `after` at 2 the first two answers are false and the
  // third is true, as are those that follow. The method is const in the interface, which is why
  // the counter is mutable.
  bool requested() const override { return --left_ < 0; }

 private:
  mutable int left_;
};

struct FollowTest : ::testing::Test {
  TestEnv t;
  ServiceScript service;
  void SetUp() override {
    t.vars["PLOVEX_KEY"] = "k";
    // Returns a reference to the fixture's own script, so replies set up in a test are the ones
    // served and its counts cover each request made through it.
    t.env.http = [this]() -> platform::HttpTransport& { return service; };
  }
  // Time since the clock's epoch, which equals the time waited only because the test clock starts
  // there.
  long long waitedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.clock.current.time_since_epoch())
        .count();
  }
};

TEST(LogTail, ShowsEachLineOnceAndWholeLinesUntilTheEnd) {
  struct Step {
    std::string log;
    bool final;
    std::string shown;
  };
  // The steps are successive polls of one log and depend on their order. Each passes the whole log
  // so far, and only the unseen part comes back. After the shorter log the position must not move
  // back, or the next step would repeat earlier lines instead of giving just "end". The final flag
  // releases a last line that has no line feed.
  const Step steps[] = {
      {"", false, ""},
      {"Build", false, ""},                       // no whole line yet
      {"Building\nstep 1", false, "Building\n"},  // the line, not the half after it
      {"Building\nstep 1", false, ""},            // nothing new
      {"Building\nstep 1 done\nstep 2\n", false, "step 1 done\nstep 2\n"},
      {"Building\n", false, ""},  // shorter than shown: nothing again
      {"Building\nstep 1 done\nstep 2\nend", true, "end"},
      {"Building\nstep 1 done\nstep 2\nend", true, ""},
  };
  cli::LogTail tail;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.log);
    EXPECT_EQ(tail.next(s.log, s.final), s.shown);
  }
  EXPECT_FALSE(tail.atLineStart());

  // The same polls with each log read in pieces of one size, cut anywhere.
  for (size_t size = 1; size <= 12; ++size) {
    cli::LogTail pieces;
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << s.log << " in pieces of " << size);
      std::string shown;
      // Each poll is one start, any number of pieces, then one finish, even for an empty log where
      // the loop adds nothing. Whether the poll is final must be known before the first piece.
      pieces.start(s.final);
      for (size_t at = 0; at < s.log.size(); at += size) {
        pieces.piece(std::string_view(s.log).substr(at, size), shown);
      }
      pieces.finish(shown);
      EXPECT_EQ(shown, s.shown);
    }
    EXPECT_FALSE(pieces.atLineStart());
  }
}

TEST_F(FollowTest, PrintsAGrowingLogOnceThenTheFinishedLine) {
  // Replies are served in order, one per poll. The fourth list reply reports the deployment
  // finished, so the fourth log is the last one read.
  service.on(listPath, {deploymentList(7, "building", false), deploymentList(7, "building", false),
                        deploymentList(7, "building", false), deploymentList(7, "live", true)});
  service.on(logsPath, {buildLog("Building\nstep 1"), buildLog("Building\nstep 1 done\nstep 2\n"),
                        buildLog("Building\nstep 1 done\nstep 2\nstep 3\n"),
                        buildLog("Building\nstep 1 done\nstep 2\nstep 3\nDone\n")});
  EXPECT_EQ(t.run({"logs", "--follow", "site1", "7"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(),
            "Building\nstep 1 done\nstep 2\nstep 3\nDone\nDeployment 7 finished: live\n");
  EXPECT_EQ(t.err.str(), "");
  EXPECT_EQ(service.count(listPath), 4u);
  EXPECT_EQ(service.count(logsPath), 4u);
  // Three waits of two seconds between four polls, in steps short enough to
  // notice Ctrl-C.
  EXPECT_EQ(waitedMs(), 6000);
  for (auto sleep : t.clock.sleeps) EXPECT_LE(sleep.count(), 100);
}

TEST_F(FollowTest, AFinishedDeploymentPrintsItsLogAndEndsAtOnce) {
  service.on(listPath, {deploymentList(7, "failed", true)});
  service.on(logsPath, {buildLog("Building\nerror: no index.html")});
  // The status is 0 even though the deployment failed: following it to its end is what succeeded.
  // The log lacks a closing line feed, so the command has to add one before its own line.
  EXPECT_EQ(t.run({"logs", "site1", "7", "--follow"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "Building\nerror: no index.html\nDeployment 7 finished: failed\n");
  EXPECT_TRUE(t.clock.sleeps.empty());
}

TEST_F(FollowTest, WithoutAnIdFollowsTheFirstListed) {
  service.on(listPath, {deploymentList(7, "live", true)});
  service.on(logsPath, {buildLog("ok\n")});
  EXPECT_EQ(t.run({"logs", "site1", "--follow"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "ok\nDeployment 7 finished: live\n");
}

TEST_F(FollowTest, LogTextStaysInert) {
  // The doubled backslash leaves a JSON escape in the reply, which decodes to a real ESC byte. The
  // status must therefore be made inert just like the log text.
  service.on(listPath, {deploymentList(7, "live\\u001b[2J", true)});
  service.on(logsPath, {buildLog("\x1b]0;owned\x07 \x1b[31mred\x1b[0m\n")});
  EXPECT_EQ(t.run({"logs", "site1", "7", "--follow"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(), "^[]0;owned^G ^[[31mred^[[0m\nDeployment 7 finished: live^[[2J\n");
}

TEST_F(FollowTest, TimesOutNamingTheDeployment) {
  service.on(listPath, {deploymentList(7, "building", false)});
  service.on(logsPath, {buildLog("Building\n")});
  EXPECT_EQ(t.run({"logs", "site1", "7", "--follow", "--timeout", "5s"}), 1);
  EXPECT_EQ(t.out.str(), "Building\n");
  EXPECT_EQ(t.err.str(), "Error: timed out after 5s waiting for deployment 7 of site1 to finish\n");
  // Polls at 0, 2, 4 and at the deadline.
  EXPECT_EQ(service.count(listPath), 4u);
  EXPECT_EQ(waitedMs(), 5000);
}

TEST_F(FollowTest, CtrlCStopsWaitingWithStatus130) {
  service.on(listPath, {deploymentList(7, "building", false)});
  service.on(logsPath, {buildLog("Building\nhalf")});
  // A two-second wait takes at least 20 steps of up to 100 ms, so 25 negative answers outlast the
  // first wait and run out during the second, after two polls. A change to the step length or to
  // how often the command asks may need another number here.
  t.env.catchInterrupt = [] { return std::make_unique<CountedInterruption>(25); };
  EXPECT_EQ(t.run({"logs", "site1", "7", "--follow"}), 130);
  // "half" is not shown, because an interrupted wait never treats its log as final.
  EXPECT_EQ(t.out.str(), "Building\n");
  EXPECT_EQ(t.err.str(),
            "Stopped waiting for deployment 7 of site1; the build goes on on the service.\n");
  EXPECT_EQ(service.count(listPath), 2u);
}

TEST_F(FollowTest, FailuresEndTheWait) {
  struct Case {
    const char* name;
    std::string list;
    std::string log;
    int status;
    std::string err;
    std::string out;
  };
  const Case cases[] = {
      {"deployment not listed", deploymentList(8, "live", true), buildLog("x\n"), 1,
       "Error: deployment 7 of site1 not found\n", ""},
      {"list refused", R"({"error":"instance not found: site1"})", buildLog("x\n"), 1,
       "Error: instance not found: site1\n", ""},
      // The whole lines before the fault have been shown by then.
      {"log reply malformed", deploymentList(7, "building", false),
       R"({"logs":"Building\nstep 1\nstep 2 half","status":5})", 1,
       "Error: decode response: cannot decode number into text field \"status\"\n",
       "Building\nstep 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These hide the fixture's members of the same names, so that output and scripted replies do
    // not carry over from one case to the next.
    TestEnv t;
    ServiceScript service;
    t.vars["PLOVEX_KEY"] = "k";
    t.env.http = [&service]() -> platform::HttpTransport& { return service; };
    // A deployment list is a JSON array; a reply that does not open with a bracket is the error
    // object and goes out as 404.
    service.on(listPath, {c.list}, c.list.starts_with("[") ? 200 : 404);
    service.on(logsPath, {c.log});
    EXPECT_EQ(t.run({"logs", "site1", "7", "--follow"}), c.status);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_EQ(t.out.str(), c.out);
  }
}

TEST_F(FollowTest, FlagMistakesAreUsageErrorsBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"logs", "site1", "--follow", "--json"}, "-follow and -json do not go together"},
      {{"logs", "site1", "--follow", "--timeout", "soon"},
       "invalid value \"soon\" for flag -timeout: use a form like 30s, 2m or 1m30s"},
      {{"logs", "site1", "--follow", "--timeout=0s"},
       "invalid value \"0s\" for flag -timeout: must be more than zero"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // This environment is not connected to a ServiceScript, so the check below looks at its own
    // transport for requests.
    TestEnv t;
    t.vars["PLOVEX_KEY"] = "k";
    EXPECT_EQ(t.run(c.args), 2);
    std::string err = t.err.str();
    // Only the first line is the complaint; the usage text comes after it. Flags are named with
    // one dash there even when typed with two.
    EXPECT_EQ(err.substr(0, err.find('\n')), c.firstLine);
    EXPECT_NE(err.find("Usage: plovex-cli logs <instance> [deployment-id] [flags]"),
              std::string::npos);
    EXPECT_TRUE(t.transport.requests.empty());
  }
}

}  // namespace
