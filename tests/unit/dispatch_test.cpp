/*
 * Runs plovex-cli commands in process and compares the exit status and the text of both output
 * streams with exact expected strings. A case builds an environment, passes the words to run, then
 * reads out and err. The expected usage texts are written out here by hand, so a change of wording
 * in the program has to be repeated in them. Two tables work together: everyWord turns a typed
 * word or alias into a command name, and commandUsage turns that name into its usage text.
 * NoRequests adds a hook that fails the test once a transport is asked for, which shows that help
 * and usage errors are settled without the network.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "base/build_config.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

// Compared as one string, so the column spacing, the blank lines and the final newline all count.
// The aliases ls, info, rm and deps are not listed in it, although they work as command words.
const std::string usageText =
    "Usage: plovex-cli <command> [args...]\n"
    "\n"
    "Commands:\n"
    "  login                             Log in to Plovex\n"
    "  logout                            Log out and remove stored credentials\n"
    "  deploy <directory> [flags]        Deploy a directory\n"
    "  link <instance> [directory]       Link a directory to an instance\n"
    "  unlink [directory]                Remove a directory's link\n"
    "  list                              List your instances\n"
    "  show <identifier>                 Show instance details\n"
    "  open [instance]                   Open an instance's site in the browser\n"
    "  create                            Create a new instance\n"
    "  delete <identifier>               Delete an instance\n"
    "  rename <identifier> <name>        Rename an instance\n"
    "  deployments <instance>            List deployments for an instance\n"
    "  logs <instance> [deployment-id]   Show deployment build logs\n"
    "  whoami                            Show who you are signed in as\n"
    "  claim <claim-token>               Claim an anonymous deploy\n"
    "  completion <shell>                Print a shell completion script (bash, zsh or fish)\n"
    "  version                           Show the version\n"
    "  help                              Show this help message\n"
    "\n"
    "Run \"plovex-cli help <command>\" for the flags of a command.\n"
    "\n"
    "Environment:\n"
    "  PLOVEX_KEY       API key, used instead of the stored sign-in\n"
    "  PLOVEX_HOST      Host to talk to: name[:port] or https://name[:port]\n"
    "  PLOVEX_TIMEOUT   Seconds a request may move no data (default 60, 0: no limit)\n"
    "  BROWSER          Command that opens the sign-in page\n"
    "\n"
    "Examples:\n"
    "  plovex-cli login\n"
    "  plovex-cli deploy ./site\n";

const std::string defaultHost(base::defaultServiceHost);

// Spliced into the usage of the commands that take -host. Listings are sorted by flag name, so it
// has to go where "host" falls: in the deploy text that is after -dry-run and before -json, not at
// the front.
const std::string hostListing = "  -host string\n    \tPlovex host (or set PLOVEX_HOST)\n";
// Starts with hostListing because -host sorts before -json. Both strings are built at program
// start in the order they are defined in this file, so hostListing must stay above this line, and
// both must stay above commandUsage, which copies them.
const std::string jsonListing =
    hostListing + "  -json\n    \tPrint the result as one JSON document\n";

// Each command's own usage, by command word.
const std::map<std::string, std::string> commandUsage = {
    {"login",
     "Usage: plovex-cli login [flags]\n\nLog in to Plovex.\n\nFlags:\n"
     "  -device-code\n    \tUse device code flow instead of browser\n" +
         hostListing + "  -password\n    \tUse email/password login\n"},
    {"logout", "Usage: plovex-cli logout\n\nLog out and remove stored credentials.\n"},
    {"deploy",
     "Usage: plovex-cli deploy <directory> [flags]\n\nDeploy a directory to Plovex.\n\nFlags:\n"
     "  -allow-secrets\n    \tDeploy files that hold a private key or your API key\n"
     "  -dry-run\n    \tList what would be sent and what would be left out; send nothing\n" +
         hostListing +
         "  -json\n    \tPrint the result as one JSON document\n"
         "  -key string\n    \tAPI key (or set PLOVEX_KEY env var)\n"
         "  -site string\n    \tDeploy to existing instance (short ID or custom name)\n"
         "  -timeout string\n    \tHow long to wait for the build at most (e.g. 30s, 2m, 1m30s) "
         "(default \"15m\")\n"
         "  -wait\n    \tWait for the build, printing its log as it grows\n"
         "  -yes\n    \tDeploy the home directory (or one holding it) without asking\n"},
    {"link",
     "Usage: plovex-cli link <instance> [directory] [flags]\n\nLink a directory (default: the "
     "current one) to an instance: deploy without --site then deploys there.\n\nFlags:\n" +
         hostListing},
    {"unlink", "Usage: plovex-cli unlink [directory]\n\nRemove a directory's link.\n"},
    {"open",
     "Usage: plovex-cli open [instance] [flags]\n\nOpen an instance's site (default: the linked "
     "one) in the browser and print its address.\n\nFlags:\n" +
         hostListing},
    {"list", "Usage: plovex-cli list [flags]\n\nList your instances.\n\nFlags:\n" + jsonListing},
    {"show", "Usage: plovex-cli show <identifier> [flags]\n\nShow instance details.\n\nFlags:\n" +
                 jsonListing},
    {"create",
     "Usage: plovex-cli create [flags]\n\nCreate a new instance.\n\nFlags:\n" + jsonListing},
    {"delete", "Usage: plovex-cli delete <identifier> [flags]\n\nDelete an instance.\n\nFlags:\n" +
                   jsonListing +
                   "  -y\tShort for -yes\n"
                   "  -yes\n    \tDelete without asking first\n"},
    {"rename",
     "Usage: plovex-cli rename <identifier> <name> [flags]\n\nRename an instance.\n\nFlags:\n" +
         jsonListing},
    {"deployments",
     "Usage: plovex-cli deployments <instance> [flags]\n\nList deployments for an instance.\n\n"
     "Flags:\n" +
         jsonListing},
    {"whoami", "Usage: plovex-cli whoami [flags]\n\nShow who you are signed in as.\n\nFlags:\n" +
                   jsonListing},
    {"claim",
     "Usage: plovex-cli claim <claim-token> [flags]\n\nClaim an anonymous deploy.\n\nFlags:\n" +
         jsonListing},
    {"logs",
     "Usage: plovex-cli logs <instance> [deployment-id] [flags]\n\nShow deployment build "
     "logs.\n\nFlags:\n"
     "  -follow\n    \tKeep printing the log as it grows until the build has finished\n" +
         jsonListing +
         "  -timeout string\n    \tHow long to wait for the build at most (e.g. 30s, 2m, "
         "1m30s) (default \"15m\")\n"},
    {"completion",
     "Usage: plovex-cli completion <shell>\n\nPrint the completion script of a shell (bash, zsh "
     "or fish) on standard output.\n"},
    {"version", "Usage: plovex-cli version\n\nShow the version.\n"},
};

// Every command word and alias with the command whose usage it shows.
const std::pair<std::string, std::string> everyWord[] = {
    {"login", "login"},
    {"logout", "logout"},
    {"deploy", "deploy"},
    {"list", "list"},
    {"ls", "list"},
    {"show", "show"},
    {"info", "show"},
    {"create", "create"},
    {"delete", "delete"},
    {"rm", "delete"},
    {"rename", "rename"},
    {"deployments", "deployments"},
    {"deps", "deployments"},
    {"logs", "logs"},
    {"whoami", "whoami"},
    {"claim", "claim"},
    {"version", "version"},
    {"link", "link"},
    {"unlink", "unlink"},
    {"open", "open"},
    {"--version", "version"},
    {"-V", "version"},
    {"completion", "completion"},
};

// A command environment whose transport fails the test when it is used.
struct NoRequests : TestEnv {
  // The hook keeps a pointer to this object, so the object must stay where it was built; a copy
  // would still report through the first one. The stored sign-in is written as well, so that a
  // command that wrongly does its work has something to remove:
  // HelpWordsOnEveryCommandDoNothingElse looks for the file after running logout with a help word.
  NoRequests() {
    env.http = [this]() -> platform::HttpTransport& {
      // Records the failure and carries on, because the lambda still has to return a transport. A
      // fatal assertion would return without a value and could not compile here.
      ADD_FAILURE() << "a request was about to be made";
      return transport;
    };
    ::chmod(home.write(".config/plovex/credentials.json", R"({"host":"127.0.0.1:9","token":"tok"})")
                .c_str(),
            0600);
  }
};

// The shortest path to the full usage text. Many other expectations end in the same usageText, so
// a slip in its wording shows here without other text around it.
TEST(Dispatch, UsageTextIsExact) {
  TestEnv t;
  EXPECT_EQ(t.run({"help"}), 0);
  EXPECT_EQ(t.out.str(), usageText);
  EXPECT_EQ(t.err.str(), "");
}

// Running with no words at all is a mistake with status 1, while asking for help is a success with
// status 0. An unknown command gives its name, then perhaps a suggestion, a blank line and the
// whole usage text.
TEST(Dispatch, HelpWordsAndUnknownCommands) {
  // Help that is asked for goes to standard output; usage after a mistake
  // goes to standard error.
  struct Case {
    // The words after the program name; the list may be empty.
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // The word after help may be an alias or a flag form: "help ls" shows the text of list, and
  // "help --version" that of version. As the first word, -h and --help are help but --h and -help
  // are unknown commands, although all four ask for help once they follow a command. "Deploy"
  // differs from deploy in one letter and gets a suggestion; "HELP" differs from help in all four
  // and gets none.
  const Case cases[] = {
      {{}, 1, "", usageText},
      {{"help"}, 0, usageText, ""},
      {{"-h"}, 0, usageText, ""},
      {{"--help", "deploy"}, 0, commandUsage.at("deploy"), ""},
      {{"help", "-h"}, 0, usageText, ""},
      {{"help", "help"}, 0, usageText, ""},
      {{"help", "ls"}, 0, commandUsage.at("list"), ""},
      {{"help", "--version"}, 0, commandUsage.at("version"), ""},
      {{"help", "delpoy"},
       1,
       "",
       "Unknown command: delpoy\nDid you mean \"deploy\"?\n\n" + usageText},
      {{"HELP"}, 1, "", "Unknown command: HELP\n\n" + usageText},
      {{"--h"}, 1, "", "Unknown command: --h\n\n" + usageText},
      {{""}, 1, "", "Unknown command: \n\n" + usageText},
      {{"-help"}, 1, "", "Unknown command: -help\nDid you mean \"help\"?\n\n" + usageText},
      {{"Deploy"}, 1, "", "Unknown command: Deploy\nDid you mean \"deploy\"?\n\n" + usageText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Output collects over the runs of one environment, so a shared one would carry the text of
    // earlier cases into this comparison.
    TestEnv t;
    EXPECT_EQ(t.run(c.args), c.status);
    EXPECT_EQ(t.out.str(), c.out);
    EXPECT_EQ(t.err.str(), c.err);
  }
}

// Goes through help, so an alias has to lead to the text of the command it stands for: "help rm"
// must print the usage of delete, not one of its own.
TEST(Dispatch, HelpForEveryCommandWord) {
  for (const auto& [word, command] : everyWord) {
    SCOPED_TRACE(word);
    NoRequests t;
    EXPECT_EQ(t.run({"help", word}), 0);
    // The lookup throws if everyWord names a command that commandUsage lacks, so a new command
    // needs an entry in both tables.
    EXPECT_EQ(t.out.str(), commandUsage.at(command));
    EXPECT_EQ(t.err.str(), "");
  }
}

// An unknown first word is answered with the nearest known one, aliases included, or with no hint
// when none is near enough.
TEST(Dispatch, SuggestsTheClosestCommand) {
  struct Case {
    std::string typed;
    std::string suggestion;  // empty: none
  };
  // "lst" is one edit away from both list and ls, and the earlier one wins. Swapped neighbours are
  // caught too, as in "sohw" and "calim". Case counts as a difference, so "LIST" is four letters
  // off and gets nothing. "--versions" gets nothing either, although --version is one letter away:
  // the forms with dashes are not offered as suggestions.
  const Case cases[] = {
      {"delpoy", "deploy"}, {"lgin", "login"},
      {"lst", "list"},  // ties: table order
      {"rn", "rm"},         {"dep", "deps"},
      {"sohw", "show"},     {"versoin", "version"},
      {"logz", "logs"},     {"delet", "delete"},
      {"renam", "rename"},  {"LIST", ""},
      {"xyzzy", ""},        {"deploymnets", "deployments"},
      {"--versions", ""},   {"creat", "create"},
      {"whoam", "whoami"},  {"calim", "claim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestEnv t;
    // A mistyped command ends with 1, unlike a mistyped flag, which ends with 2.
    EXPECT_EQ(t.run({c.typed}), 1);
    // The hint brings its own line end, so leaving it out removes a whole line and the single
    // blank line before the usage text stays.
    std::string hint = c.suggestion.empty() ? "" : "Did you mean \"" + c.suggestion + "\"?\n";
    EXPECT_EQ(t.err.str(), "Unknown command: " + c.typed + "\n" + hint + "\n" + usageText);
  }
}

// A word after version is ignored, where commands such as whoami refuse one as too many.
TEST(Dispatch, VersionInEveryForm) {
  // The first element names its type because the type of the whole list is deduced from it; the
  // bare inner braces after it could not supply one.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"version"}, {"--version"}, {"-V"}, {"version", "extra"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TestEnv t;
    EXPECT_EQ(t.run(args), 0);
    // Built from the program's own constant, so a new version number needs no change here.
    EXPECT_EQ(t.out.str(), "plovex-cli " + std::string(base::programVersion) + "\n");
    EXPECT_EQ(t.err.str(), "");
  }
}

// A help word wins over whatever else is wrong on the line: an undefined flag before it, a bad
// boolean value, or too many words after it. The 23 command words and 9 placements make 207 runs,
// and in each the output is the plain usage text with status 0.
TEST(Dispatch, HelpWordsOnEveryCommandDoNothingElse) {
  // Where the help word stands, around the other words of the command.
  const std::vector<std::vector<std::string>> placements = {
      {"-h"},
      {"-help"},
      {"--help"},
      {"x", "--help"},
      {"-help", "x", "y", "z"},
      {"--nosuch", "x", "-h"},
      {"--yes=maybe", "-h", "--"},
      {"--h"},
      {"-help=1"},
  };
  for (const auto& [word, command] : everyWord) {
    for (const auto& placement : placements) {
      std::vector<std::string> args{word};
      args.insert(args.end(), placement.begin(), placement.end());
      SCOPED_TRACE(::testing::PrintToString(args));
      NoRequests t;
      EXPECT_EQ(t.run(args), 0);
      EXPECT_EQ(t.out.str(), commandUsage.at(command));
      EXPECT_EQ(t.err.str(), "");
      // Matters most for logout, whose normal work is to remove this file; with a help word it
      // must leave the sign-in alone.
      EXPECT_TRUE(std::filesystem::exists(t.home / ".config/plovex/credentials.json"));
    }
  }
}

// After "--" a help word is plain text, so "-h" becomes the identifier to show. The proof is that
// it turns up at the end of the request URL.
TEST(Dispatch, HelpWordsAfterTheEndOfFlagsAreArguments) {
  NoRequests t;
  // Replaces the failing hook of NoRequests, because here a request is expected; the stored
  // sign-in stays in use.
  t.env.http = [&t]() -> platform::HttpTransport& { return t.transport; };
  // The text in the JSON error field is what the command must print after "Error: ", with status
  // 1.
  t.transport.reply = platform::HttpResponse{404, R"({"error":"instance not found: -h"})", false};
  EXPECT_EQ(t.run({"show", "--", "-h"}), 1);
  EXPECT_EQ(t.err.str(), "Error: instance not found: -h\n");
  // Stops the test when the count is wrong, since the next line indexes the first request.
  ASSERT_EQ(t.transport.requests.size(), 1u);
  EXPECT_TRUE(t.transport.requests[0].url.ends_with("/api/v1/instances/-h"))
      << t.transport.requests[0].url;
}

// The error names just the surplus words, joined by single spaces in the order typed, followed by
// the usage of the command.
TEST(Dispatch, TooManyArgumentsIsAUsageError) {
  struct Case {
    std::vector<std::string> args;
    // The command's main name, as used for the lookup in commandUsage; for "info" it is show.
    std::string command;
    std::string extra;
  };
  // Flag values do not count as arguments: in "deploy --site s a b c", s belongs to --site and a
  // is the directory, which leaves "b c". A lone "-" counts as an argument, and so does "-b" once
  // "--" has ended the flags.
  const Case cases[] = {
      {{"deploy", "a", "b"}, "deploy", "b"},
      {{"deploy", "--site", "s", "a", "b", "c"}, "deploy", "b c"},
      {{"show", "a", "b"}, "show", "b"},
      {{"info", "a", "b", "c"}, "show", "b c"},
      {{"delete", "a", "b"}, "delete", "b"},
      {{"rm", "-y", "a", "--", "-b"}, "delete", "-b"},
      {{"rename", "a", "b", "c"}, "rename", "c"},
      {{"deployments", "a", "b"}, "deployments", "b"},
      {{"deps", "a", "-", "c"}, "deployments", "- c"},
      {{"logs", "a", "1", "c"}, "logs", "c"},
      {{"link", "a", "dir", "c"}, "link", "c"},
      {{"unlink", "dir", "c"}, "unlink", "c"},
      {{"open", "a", "b"}, "open", "b"},
      {{"whoami", "x"}, "whoami", "x"},
      {{"claim", "--json", "a", "b"}, "claim", "b"},
      {{"completion", "bash", "zsh"}, "completion", "zsh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    NoRequests t;
    // Status 2 stands for wrong usage; failures of the work itself give 1.
    EXPECT_EQ(t.run(c.args), 2);
    EXPECT_EQ(t.err.str(),
              "Error: too many arguments: " + c.extra + "\n" + commandUsage.at(c.command));
    EXPECT_EQ(t.out.str(), "");
  }
}

// The flag comes after an ordinary word and must still be noticed. The flag error also comes
// before complaints about that word: whoami takes no arguments and x is no shell for completion,
// yet both report the flag. Even version and logout, which ignore extra words, refuse an unknown
// flag.
TEST(Dispatch, FlagErrorsOnEveryCommandAreUsageErrors) {
  for (const auto& [word, command] : everyWord) {
    SCOPED_TRACE(word);
    NoRequests t;
    EXPECT_EQ(t.run({word, "x", "--nosuch"}), 2);
    EXPECT_EQ(t.err.str(), "flag provided but not defined: -nosuch\n" + commandUsage.at(command));
    EXPECT_EQ(t.out.str(), "");
  }
}

// The error line repeats the typed name with one dash, while the suggestion is written with two.
TEST(Dispatch, MistypedFlagsGetTheClosestFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    // The flag name alone, without dashes and without a value: "-stie=x" is reported and matched
    // as "stie".
    std::string typed;
    std::string suggestion;  // empty: none
  };
  // Suggestions come from the flags of the command at hand, so logout, which lists none, has
  // nothing to offer for "json". "device" is five characters short of device-code, which is too
  // far. "JSON" differs from json in all four letters.
  const Case cases[] = {
      {{"deploy", "site", "--dryrun"}, "deploy", "dryrun", "dry-run"},
      {{"deploy", "-stie=x", "site"}, "deploy", "stie", "site"},
      {{"deploy", "--jsno"}, "deploy", "jsno", "json"},
      {{"login", "--pasword"}, "login", "pasword", "password"},
      {{"login", "--device"}, "login", "device", ""},
      {{"ls", "--hots", "h"}, "list", "hots", "host"},
      {{"rm", "x", "--yse"}, "delete", "yse", "yes"},
      {{"show", "x", "--JSON"}, "show", "JSON", ""},
      {{"logout", "--json"}, "logout", "json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    NoRequests t;
    EXPECT_EQ(t.run(c.args), 2);
    std::string hint = c.suggestion.empty() ? "" : "Did you mean \"--" + c.suggestion + "\"?\n";
    EXPECT_EQ(t.err.str(), "flag provided but not defined: -" + c.typed + "\n" + hint +
                               commandUsage.at(c.command));
  }
}

// A failure in the command's own work prints one error line and no usage text, since the words
// themselves were in order.
TEST(Dispatch, HandlerErrorIsPrintedOnceWithStatusOne) {
  TestEnv t;
  EXPECT_EQ(t.run({"deploy", t.home / "missing"}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + (t.home / "missing") + " does not exist\n");
  EXPECT_EQ(t.out.str(), "");
}

// Both runs share one environment, so the second starts from the signed-out state the first has
// left and must still succeed. The expected output holds the lines of both runs.
TEST(Dispatch, LogoutIgnoresExtraWordsAndSucceedsTwice) {
  TestEnv t;
  EXPECT_EQ(t.run({"logout", "extra"}), 0);
  EXPECT_EQ(t.run({"logout"}), 0);
  EXPECT_EQ(t.out.str(), "Logged out.\nLogged out.\n");
  EXPECT_EQ(t.err.str(), "");
}

}  // namespace
