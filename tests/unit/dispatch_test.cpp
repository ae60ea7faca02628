#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

const std::string usageText =
    "Usage: plovex-cli <command> [args...]\n"
    "\n"
    "Commands:\n"
    "  login                             Log in to Plovex\n"
    "  logout                            Log out and remove stored credentials\n"
    "  deploy <directory> [flags]        Deploy a directory\n"
    "  list                              List your instances\n"
    "  show <identifier>                 Show instance details\n"
    "  create                            Create a new instance\n"
    "  delete <identifier>               Delete an instance\n"
    "  rename <identifier> <name>        Rename an instance\n"
    "  deployments <instance>            List deployments for an instance\n"
    "  logs <instance> [deployment-id]   Show deployment build logs\n"
    "  help                              Show this help message\n";

TEST(Dispatch, UsageTextIsExact) { EXPECT_EQ(usageText.size(), 704u); }

TEST(Dispatch, HelpWordsAndUnknownCommands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{}, 1, usageText},
      {{"help"}, 0, usageText},
      {{"-h"}, 0, usageText},
      {{"--help", "deploy"}, 0, usageText},
      {{"-help"}, 1, "Unknown command: -help\n\n" + usageText},
      {{"HELP"}, 1, "Unknown command: HELP\n\n" + usageText},
      {{"--h"}, 1, "Unknown command: --h\n\n" + usageText},
      {{""}, 1, "Unknown command: \n\n" + usageText},
      {{"Deploy"}, 1, "Unknown command: Deploy\n\n" + usageText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestEnv t;
    EXPECT_EQ(t.run(c.args), c.status);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_EQ(t.out.str(), "");
  }
}

TEST(Dispatch, HandlerErrorIsPrintedOnceWithStatusOne) {
  TestEnv t;
  EXPECT_EQ(t.run({"deploy", t.home / "missing"}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + (t.home / "missing") + " is not a directory\n");
  EXPECT_EQ(t.out.str(), "");
}

TEST(Dispatch, LogoutIgnoresExtraWordsAndSucceedsTwice) {
  TestEnv t;
  EXPECT_EQ(t.run({"logout", "extra"}), 0);
  EXPECT_EQ(t.run({"logout"}), 0);
  EXPECT_EQ(t.out.str(), "Logged out.\nLogged out.\n");
  EXPECT_EQ(t.err.str(), "");
}

}  // namespace
