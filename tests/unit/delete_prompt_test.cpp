#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/build_config.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

struct SignedIn : TestEnv {
  SignedIn() {
    ::chmod(
        home.write(".config/plovex/credentials.json", R"({"host":"127.0.0.1:8080","token":"tok"})")
            .c_str(),
        0600);
    transport.reply = platform::HttpResponse{204, "", false};
  }
  size_t deletes() const {
    size_t n = 0;
    for (const auto& r : transport.requests) n += r.method == "DELETE" ? 1 : 0;
    return n;
  }
};

const std::string prompt = "Delete instance my-blog (ffff0000)? [y/N] ";
const std::string namedJSON =
    R"({"instance_id":"ffff0000aaaa","name":"my-blog","status":"stopped",)"
    R"("created_at":"2026-01-02T03:04:05Z"})";

TEST(DeletePrompt, AsksAtATerminalUnlessTold) {
  struct Case {
    std::string name;
    std::string typed;
    std::vector<std::string> flags;
    bool stdinTerminal;
    bool stderrTerminal;
    bool deleted;
    std::string err;
  };
  const Case cases[] = {
      {"y", "y\n", {}, true, true, true, prompt},
      {"yes in capitals", "YES\n", {}, true, true, true, prompt},
      {"blanks and a carriage return", "  Yes \r\n", {}, true, true, true, prompt},
      {"no", "n\n", {}, true, true, false, prompt + "Not deleted.\n"},
      {"empty line", "\n", {}, true, true, false, prompt + "Not deleted.\n"},
      {"end of input", "", {}, true, true, false, prompt + "\nNot deleted.\n"},
      {"something else", "yess\n", {}, true, true, false, prompt + "Not deleted.\n"},
      {"only the first line counts", "\ny\n", {}, true, true, false, prompt + "Not deleted.\n"},
      {"--yes", "", {"--yes"}, true, true, true, ""},
      {"-y after the identifier", "", {"-y"}, true, true, true, ""},
      {"-yes=false still asks",
       "n\n",
       {"-yes=false"},
       true,
       true,
       false,
       prompt + "Not deleted.\n"},
      {"input not a terminal", "", {}, false, true, true, ""},
      {"error stream not a terminal", "", {}, true, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn t;
    t.in.str(c.typed);
    t.env.stdinIsTerminal = c.stdinTerminal;
    t.env.stderrIsTerminal = c.stderrTerminal;
    bool asks = !c.err.empty();
    // The question names what the service says is there.
    if (asks) t.transport.queued = {platform::HttpResponse{200, namedJSON, false}};
    std::vector<std::string> args{"rm", "my-blog"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(t.run(args), c.deleted ? 0 : 1);
    EXPECT_EQ(t.transport.requests.size(), (asks ? 1u : 0u) + (c.deleted ? 1u : 0u));
    if (asks) {
      EXPECT_EQ(t.transport.requests[0].method, "GET");
    }
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_EQ(t.deletes(), c.deleted ? 1u : 0u);
    EXPECT_EQ(t.out.str(), c.deleted ? "Instance \"my-blog\" deleted.\n" : "");
  }
}

TEST(DeletePrompt, QuestionNamesTheInstanceFoundAndUnknownOnesFailUnasked) {
  struct Case {
    std::string name;
    platform::HttpResponse lookup;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"named", {200, namedJSON, false}, 1, prompt + "Not deleted.\n"},
      {"no name of its own",
       {200, R"({"instance_id":"a1b2c3d4e5f6","name":null,"status":"running"})", false},
       1,
       "Delete instance a1b2c3d4? [y/N] Not deleted.\n"},
      {"a name that would forge the question",
       {200, R"({"instance_id":"a1b2c3d4e5f6","name":"x? [y/N] \u001b[2K","status":"running"})",
        false},
       1,
       "Delete instance x? [y/N] ^[[2K (a1b2c3d4)? [y/N] Not deleted.\n"},
      {"unknown instance",
       {404, R"({"error":"instance not found"})", false},
       1,
       "Error: instance not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignedIn t;
    t.env.stdinIsTerminal = t.env.stderrIsTerminal = true;
    t.in.str("n\n");
    t.transport.queued = {c.lookup};
    EXPECT_EQ(t.run({"delete", "my-blog"}), c.status);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_EQ(t.deletes(), 0u);
    // Nothing was read as an answer when nothing was asked.
    EXPECT_EQ(t.in.readLine().has_value(), c.lookup.status == 404);
  }
}

TEST(DeletePrompt, NotSignedInIsToldBeforeBeingAsked) {
  TestEnv t;
  t.env.stdinIsTerminal = t.env.stderrIsTerminal = true;
  t.in.str("y\n");
  EXPECT_EQ(t.run({"delete", "my-blog"}), 1);
  EXPECT_EQ(t.err.str(), "Not logged in. Run: plovex-cli login\n");
}

TEST(RefusedSignIn, TheHintFollowsTheErrorOfARefusedCredential) {
  // The sign-in is stored for a dev server, so signing in again needs its host.
  const std::string storedHint =
      "Your sign-in is no longer valid. Run: plovex-cli login --host 127.0.0.1:8080\n";
  const std::string defaultHost(base::defaultServiceHost);
  struct Case {
    std::string name;
    bool stored;
    std::map<std::string, std::string> vars;
    std::vector<std::string> args;
    long status;
    std::string err;
  };
  const std::string refusal = R"({"error":"invalid token"})";
  const Case cases[] = {
      {"list",
       true,
       {},
       {"list"},
       401,
       "Error: failed to list instances: invalid token\n" + storedHint},
      {"show", true, {}, {"show", "x"}, 401, "Error: invalid token\n" + storedHint},
      {"forbidden is no sign-in problem", true, {}, {"show", "x"}, 403, "Error: invalid token\n"},
      {"deploy with the stored token",
       true,
       {},
       {"deploy", "SITE"},
       401,
       "Error: invalid token\n" + storedHint},
      {"deploy with PLOVEX_KEY",
       true,
       {{"PLOVEX_KEY", "k"}},
       {"deploy", "SITE", "--host", "h"},
       401,
       "Error: invalid token\nPLOVEX_KEY was refused by h\n"},
      {"deploy with --key",
       true,
       {},
       {"deploy", "SITE", "--key", "k"},
       401,
       "Error: invalid token\n"},
      {"anonymous deploy", false, {}, {"deploy", "SITE"}, 401, "Error: invalid token\n"},
      {"list with PLOVEX_KEY",
       false,
       {{"PLOVEX_KEY", "k"}, {"PLOVEX_HOST", "h:1"}},
       {"list"},
       401,
       "Error: failed to list instances: invalid token\nPLOVEX_KEY was refused by h:1\n"},
      {"whoami with the stored token",
       true,
       {},
       {"whoami"},
       401,
       "Error: invalid token\n" + storedHint},
      {"claim with PLOVEX_KEY over the stored token",
       true,
       {{"PLOVEX_KEY", "k"}},
       {"claim", "ct"},
       401,
       "Error: invalid token\nPLOVEX_KEY was refused by " + defaultHost + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    if (c.stored) {
      ::chmod(t.home
                  .write(".config/plovex/credentials.json",
                         R"({"host":"127.0.0.1:8080","token":"tok"})")
                  .c_str(),
              0600);
    }
    t.home.write("site/index.html", "hi");
    t.vars = c.vars;
    t.transport.reply = platform::HttpResponse{c.status, refusal, false};
    std::vector<std::string> args = c.args;
    for (auto& arg : args) {
      if (arg == "SITE") arg = t.home / "site";
    }
    EXPECT_EQ(t.run(args), 1);
    EXPECT_EQ(t.err.str(), c.err);
  }
}

}  // namespace
