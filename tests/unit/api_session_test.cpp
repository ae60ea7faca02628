/*
 * Checks how the command line program picks its host and token from flags, environment variables
 * and the stored credential file, and what it prints when that fails. Each case gets a fresh
 * TestEnv with its own home directory, variables, streams and fake transport, and prepare() fills
 * in the variables and the file. Some tests call the cli functions directly; others run whole
 * commands through t.run and look at the exit status, the output and the recorded requests.
 */
#include "cli/api_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/build_config.h"
#include "support/test_env.h"

namespace {

using cli::TokenSource;
using testing_support::TestEnv;

// Taken from the build configuration, so the expectations follow whatever host is built in.
const std::string defaultHost(base::defaultServiceHost);
// Its host and token differ from those the flags and variables supply in the key cases, so a
// result shows which source it came from.
const std::string storedFile = R"({"host":"localhost:9000","token":"stored"})";

// Gives `t` these environment variables and, unless `credentials` is empty,
// that credential file, owner-only as a sign-in leaves it.
void prepare(TestEnv& t, const std::map<std::string, std::string>& vars,
             const std::string& credentials) {
  // Replaces the whole map, so variables set earlier on this environment are gone.
  t.vars = vars;
  if (!credentials.empty()) {
    ::chmod(t.home.write(".config/plovex/credentials.json", credentials).c_str(), 0600);
  }
}

// For the token, --key comes before PLOVEX_KEY and that before the file; for the host, --host
// comes before PLOVEX_HOST, then the stored host, then the default. A key given by flag or
// variable leaves the file out altogether, its host included. A stored token goes only with the
// host it was stored for.
TEST(ResolveSignIn, HostAndTokenPrecedence) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    // Host first, then key. The key tells absent from empty: {} lets PLOVEX_KEY apply, while ""
    // skips it and goes to the file.
    cli::TargetFlags flags;
    std::string credentials;  // empty: no file
    std::string host;
    std::string token;
    TokenSource source;
    // Names the stored host when its token was kept back because another host was asked for;
    // otherwise it has no value.
    std::optional<std::string> withheldFor;
  };
  const Case cases[] = {
      {"nothing at all", {}, {}, "", defaultHost, "", TokenSource::None, {}},
      {"stored sign-in",
       {},
       {},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"empty stored host is the default host",
       {},
       {},
       R"({"host":"","token":"t"})",
       defaultHost,
       "t",
       TokenSource::CredentialFile,
       {}},
      {"stored empty token is still the sign-in",
       {},
       {},
       R"({"host":"h:1","token":""})",
       "h:1",
       "",
       TokenSource::CredentialFile,
       {}},
      {"key from the environment, file unread",
       {{"PLOVEX_KEY", "envkey"}},
       {},
       storedFile,
       defaultHost,
       "envkey",
       TokenSource::Environment,
       {}},
      {"empty PLOVEX_KEY is no key",
       {{"PLOVEX_KEY", ""}},
       {},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"key and host from the environment",
       {{"PLOVEX_KEY", "k"}, {"PLOVEX_HOST", "h:2"}},
       {},
       storedFile,
       "h:2",
       "k",
       TokenSource::Environment,
       {}},
      {"PLOVEX_HOST is the stored host",
       {{"PLOVEX_HOST", "localhost:9000"}},
       {},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"PLOVEX_HOST elsewhere keeps the stored token back",
       {{"PLOVEX_HOST", "evil:1"}},
       {},
       storedFile,
       "evil:1",
       "",
       TokenSource::None,
       "localhost:9000"},
      {"PLOVEX_HOST without a sign-in",
       {{"PLOVEX_HOST", "h:3"}},
       {},
       "",
       "h:3",
       "",
       TokenSource::None,
       {}},
      {"empty PLOVEX_HOST is no host",
       {{"PLOVEX_HOST", ""}},
       {},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"--host beats PLOVEX_HOST",
       {{"PLOVEX_HOST", "localhost:9000"}},
       {"other:1", {}},
       storedFile,
       "other:1",
       "",
       TokenSource::None,
       "localhost:9000"},
      {"--host naming the default host gives way to the stored host",
       {},
       {defaultHost, {}},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"--key beats PLOVEX_KEY",
       {{"PLOVEX_KEY", "envkey"}},
       {{}, "flagkey"},
       storedFile,
       defaultHost,
       "flagkey",
       TokenSource::Flag,
       {}},
      {"empty --key falls back to the store, not the environment",
       {{"PLOVEX_KEY", "envkey"}},
       {{}, ""},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"unreadable file is no sign-in", {}, {}, "{", defaultHost, "", TokenSource::None, {}},
      {"pasted URLs are hosts",
       {{"PLOVEX_HOST", "https://h.example/"}},
       {"http://localhost:9000/", {}},
       storedFile,
       "localhost:9000",
       "stored",
       TokenSource::CredentialFile,
       {}},
      {"a stored URL is its host",
       {},
       {},
       R"({"host":"http://127.0.0.1:5/","token":"t"})",
       "127.0.0.1:5",
       "t",
       TokenSource::CredentialFile,
       {}},
      {"a stored host with a path is no sign-in",
       {},
       {},
       R"({"host":"evil.example/x","token":"t"})",
       defaultHost,
       "",
       TokenSource::None,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    prepare(t, c.vars, c.credentials);
    auto resolved = cli::resolveSignIn(t.env, c.flags);
    // Having no usable sign-in is still a success here, reported through TokenSource::None; even
    // an unreadable file does not make the call fail.
    ASSERT_TRUE(resolved) << t.err.str();
    const cli::SignIn& got = *resolved;
    EXPECT_EQ(got.host, c.host);
    EXPECT_EQ(got.token, c.token);
    EXPECT_EQ(got.source, c.source);
    EXPECT_EQ(got.withheldFor, c.withheldFor);
    // Choosing a host and token must not contact the service.
    EXPECT_TRUE(t.transport.requests.empty());
  }
}

// The hint repeats the host, in the text and in the suggested command, when it is not the default
// one; otherwise a user who follows it would sign in to the wrong place.
TEST(NewAPIClient, HintNamesTheHostWhenItMatters) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::string credentials;
    std::string hint;  // empty: a client is built
    std::string baseURL;
  };
  const Case cases[] = {
      {"no sign-in", {}, "", "Not logged in. Run: plovex-cli login\n", ""},
      {"signed in elsewhere",
       {{"PLOVEX_HOST", "127.0.0.1:5"}},
       storedFile,
       "Not logged in to 127.0.0.1:5. Run: plovex-cli login --host 127.0.0.1:5\n",
       ""},
      {"no sign-in, host from the environment",
       {{"PLOVEX_HOST", "h.example"}},
       "",
       "Not logged in to h.example. Run: plovex-cli login --host h.example\n",
       ""},
      {"stored sign-in", {}, storedFile, "", "http://localhost:9000"},
      {"key, no file",
       {{"PLOVEX_KEY", "k"}, {"PLOVEX_HOST", "127.0.0.1:5"}},
       "",
       "",
       "http://127.0.0.1:5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    prepare(t, c.vars, c.credentials);
    auto session = cli::newAPIClient(t.env);
    // With an empty hint this also checks that building a client prints nothing.
    EXPECT_EQ(t.err.str(), c.hint);
    EXPECT_EQ(t.out.str(), "");
    if (c.hint.empty()) {
      ASSERT_TRUE(session) << session.error().message();
      EXPECT_EQ(session->client.baseURL(), c.baseURL);
    } else {
      ASSERT_FALSE(session);
      // The hint has already been printed, so the error carries just the exit status for the
      // caller to end with.
      const auto* exit = session.error().payload<base::ExitRequest>();
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->status, base::ExitStatus::Failure);
    }
  }
}

// A bad host stops the command with status 2, unlike the 1 of a failed request, and the message
// names the flag or variable it came from.
TEST(ResolveSignIn, BadHostsAreUsageErrorsSentNowhere) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::vector<std::string> args;
    std::string err;
  };
  // The common ending of each message, telling the user which forms are accepted.
  const std::string accepted =
      "; use name[:port] or https://name[:port] (http:// only for localhost and 127.0.0.1)\n";
  const Case cases[] = {
      {"--host with a path",
       {},
       {"list", "--host", "https://h.example/api"},
       "Error: --host: invalid host \"https://h.example/api\": a path is not accepted" + accepted},
      {"PLOVEX_HOST with another scheme",
       {{"PLOVEX_HOST", "ftp://h"}},
       {"show", "x"},
       "Error: PLOVEX_HOST: invalid host \"ftp://h\": scheme \"ftp\" is not accepted" + accepted},
      {"clear text to a remote host",
       {},
       {"deploy", "--host", "http://h.example", "SITE"},
       "Error: --host: invalid host \"http://h.example\": http:// would send the sign-in in clear "
       "text" +
           accepted},
      {"login with userinfo",
       {},
       {"login", "--password", "--host", "me@h.example"},
       "Error: --host: invalid host \"me@h.example\": a user name or password is not accepted" +
           accepted},
      {"a bad PLOVEX_HOST is not hidden by a good --host's absence",
       {{"PLOVEX_HOST", "h:0"}},
       {"whoami"},
       "Error: PLOVEX_HOST: invalid host \"h:0\": not a port number" + accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv t;
    // A valid sign-in is in place, so the failure can only come from the host and not from a
    // missing login.
    prepare(t, c.vars, storedFile);
    // Answers for the login case, should it get as far as asking; the other commands leave them
    // unread.
    t.in.str("me@example.com\npw\n");
    t.home.write("site/index.html", "hi");
    std::vector<std::string> args = c.args;
    for (auto& arg : args) {
      // The table is built before the temporary directory exists, so the real path is filled in
      // here, on a copy of the arguments.
      if (arg == "SITE") arg = t.home / "site";
    }
    EXPECT_EQ(t.run(args), 2);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_EQ(t.out.str(), "");
    EXPECT_TRUE(t.transport.requests.empty());
  }
}

TEST(NewAPIClient, EveryServiceCommandTakesTheHostFlag) {
  // A sign-in stored for the dev server; --host points every command there
  // or elsewhere, ahead of PLOVEX_HOST.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"show", "x"},
      {"create"},
      {"rename", "x", "y"},
      {"deployments", "x"},
      {"logs", "x", "1"},
      {"whoami"},
      {"claim", "ct"},
      {"delete", "x", "--yes"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    TestEnv t;
    // PLOVEX_HOST points elsewhere, so a command that ignored --host would show up by the URL of
    // its request or by the missing token.
    prepare(t, {{"PLOVEX_HOST", "elsewhere.example"}}, storedFile);
    // A refusal ends each command at its first request, so one reply suits them all, whatever
    // record they would have decoded.
    t.transport.reply = platform::HttpResponse{500, R"({"error":"stop here"})", false};
    std::vector<std::string> args = command;
    // Given as a URL with a slash, yet it must match the stored localhost:9000, or the token would
    // be withheld.
    args.insert(args.end(), {"--host", "http://localhost:9000/"});
    EXPECT_EQ(t.run(args), 1);
    ASSERT_FALSE(t.transport.requests.empty()) << t.err.str();
    EXPECT_TRUE(t.transport.requests[0].url.starts_with("http://localhost:9000/api/"))
        << t.transport.requests[0].url;
    EXPECT_EQ(t.transport.requests[0].bearerToken, "stored");
  }
}

TEST(CredentialPlace, XdgConfigHomeIsWhereCommandsLook) {
  TestEnv t;
  t.vars = {{"XDG_CONFIG_HOME", t.home / "xdg"}};
  std::string file = t.home.write("xdg/plovex/credentials.json", storedFile);
  ::chmod(file.c_str(), 0600);
  t.transport.reply = platform::HttpResponse{200, R"({"user":{"email":"me@example.com"}})", false};
  EXPECT_EQ(t.run({"whoami"}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(),
            "Logged in to localhost:9000 as me@example.com\nToken from " + file + "\n");
  EXPECT_EQ(t.transport.requests.at(0).bearerToken, "stored");

  // A broken file there is named, with what to do, before the hint.
  t.home.write("xdg/plovex/credentials.json", "{");
  // A second environment gives empty streams and an empty request list, while the shared variables
  // lead it to the same broken file.
  TestEnv broken;
  broken.vars = t.vars;
  broken.env.homeDir = t.env.homeDir;
  EXPECT_EQ(broken.run({"list"}), 1);
  // Only the start and end are compared, since the reason between them is the reader's own
  // wording.
  EXPECT_TRUE(broken.err.str().starts_with("Warning: ignoring " + file + ": ")) << broken.err.str();
  EXPECT_TRUE(broken.err.str().ends_with(
      " (run: plovex-cli login)\nNot logged in. Run: plovex-cli login\n"))
      << broken.err.str();
  EXPECT_TRUE(broken.transport.requests.empty());
  // logout removes it.
  EXPECT_EQ(t.run({"logout"}), 0);
  // The file holds just "{" by now, so logout must remove it without being able to read it.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(RefusedHint, NamesTheHostUnlessItIsTheBuiltInOne) {
  // Built by hand, with just the source and the host set for this test.
  cli::SignIn stored;
  stored.source = TokenSource::CredentialFile;
  stored.host = defaultHost;
  EXPECT_EQ(cli::refusedHint(stored), "Your sign-in is no longer valid. Run: plovex-cli login");
  stored.host = "127.0.0.1:18080";
  EXPECT_EQ(cli::refusedHint(stored),
            "Your sign-in is no longer valid. Run: plovex-cli login --host 127.0.0.1:18080");
  EXPECT_EQ(cli::loginCommand(defaultHost), "plovex-cli login");
}

}  // namespace
