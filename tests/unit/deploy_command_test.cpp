#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/build_config.h"
#include "cli/deploy_request.h"
#include "cliauth/credentials.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

const std::string defaultHost(base::defaultServiceHost);

std::string deployUsage() {
  return "Usage: plovex-cli deploy <directory> [flags]\n\nDeploy a directory to Plovex.\n\n"
         "Flags:\n"
         "  -dry-run\n"
         "    \tList what would be sent and what would be left out; send nothing\n"
         "  -host string\n"
         "    \tPlovex host (or set PLOVEX_HOST)\n"
         "  -json\n"
         "    \tPrint the result as one JSON document\n"
         "  -key string\n"
         "    \tAPI key (or set PLOVEX_KEY env var)\n"
         "  -site string\n"
         "    \tDeploy to existing instance (short ID or custom name)\n";
}

struct DeployTest : ::testing::Test {
  TestEnv t;
  std::string site;
  void SetUp() override {
    site = t.home / "site";
    t.home.write("site/index.html", "<h1>hi</h1>");
    t.transport.reply = platform::HttpResponse{200, R"({"url":"https://x.example"})", false};
  }
  void storeCredentials(const std::string& json) {
    ::chmod(t.home.write(".config/plovex/credentials.json", json).c_str(), 0600);
  }
  const testing_support::FakeTransport::Recorded& onlyRequest() {
    EXPECT_EQ(t.transport.requests.size(), 1u);
    return t.transport.requests.at(0);
  }
};

TEST_F(DeployTest, SendsFilesAndPrintsUrl) {
  t.home.write("site/css/style.css", "a{b:\"c\"}");
  EXPECT_EQ(t.run({"deploy", "--site=blog", site}), 0);
  const auto& r = onlyRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://" + defaultHost + "/api/v1/deploy");
  EXPECT_EQ(
      r.headers,
      (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(r.bearerToken, "");
  EXPECT_EQ(*r.body,
            R"({"files":[{"name":"css/style.css","content":"a{b:\"c\"}"},)"
            R"({"name":"index.html","content":"\u003ch1\u003ehi\u003c/h1\u003e"}],"site":"blog"})");
  EXPECT_EQ(t.out.str(), "Deploying 2 files to " + defaultHost +
                             "...\nDeployed! Site live at: https://x.example\n");
  EXPECT_EQ(t.err.str(), "");
}

TEST_F(DeployTest, UsageAndFlagErrors) {
  EXPECT_EQ(t.run({"deploy"}), 1);
  EXPECT_EQ(t.err.str(), deployUsage());
  TestEnv other;
  EXPECT_EQ(other.run({"deploy", "--site"}), 2);
  EXPECT_EQ(other.err.str(), "flag needs an argument: -site\n" + deployUsage());
  TestEnv help;
  EXPECT_EQ(help.run({"deploy", "-h"}), 0);
  EXPECT_EQ(help.out.str(), deployUsage());
  EXPECT_EQ(help.err.str(), "");
  // Flags after the directory count as flags: this redeploys abc.
  EXPECT_EQ(t.run({"deploy", site, "--site", "abc"}), 0);
  EXPECT_TRUE(t.transport.requests.at(0).body->ends_with(R"(,"site":"abc"})"))
      << *t.transport.requests.at(0).body;
}

TEST_F(DeployTest, KeySources) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::vector<std::string> flags;
    std::string credentials;  // empty: no file
    std::string url;
    std::string token;
    std::string warning;
  };
  const std::string stored = R"({"host":"localhost:9000","token":"stored"})";
  const Case cases[] = {
      {"anonymous", {}, {}, "", "https://" + defaultHost, "", ""},
      {"env key, file unread",
       {{"PLOVEX_KEY", "envkey"}},
       {},
       stored,
       "https://" + defaultHost,
       "envkey",
       ""},
      {"flag beats env",
       {{"PLOVEX_KEY", "envkey"}},
       {"--key", "flagkey"},
       stored,
       "https://" + defaultHost,
       "flagkey",
       ""},
      {"empty flag falls back to the store",
       {{"PLOVEX_KEY", "envkey"}},
       {"--key="},
       stored,
       "http://localhost:9000",
       "stored",
       ""},
      {"stored host and token", {}, {}, stored, "http://localhost:9000", "stored", ""},
      {"typed default host still takes stored host",
       {},
       {"--host", defaultHost},
       stored,
       "http://localhost:9000",
       "stored",
       ""},
      {"pasted loopback URL", {}, {"--host", "http://127.0.0.1:7/"}, "", "http://127.0.0.1:7", "", ""},
      {"https URL from the environment",
       {{"PLOVEX_HOST", "https://h.example/"}},
       {},
       "",
       "https://h.example",
       "",
       ""},
      {"pasted URL of the stored host sends its token",
       {},
       {"--host", "http://localhost:9000"},
       stored,
       "http://localhost:9000",
       "stored",
       ""},
      {"other host gets no stored token",
       {},
       {"--host", "127.0.0.1:7"},
       stored,
       "http://127.0.0.1:7",
       "",
       "Warning: not sending the stored token for localhost:9000 to 127.0.0.1:7\n"},
      {"empty stored host means the default host",
       {},
       {},
       R"({"host":"","token":"tk"})",
       "https://" + defaultHost,
       "tk",
       ""},
      {"lookalike loopback host uses https",
       {},
       {"--host", "localhost.example.com"},
       "",
       "https://localhost.example.com",
       "",
       ""},
      {"broken file is ignored, and said",
       {},
       {},
       "{",
       "https://" + defaultHost,
       "",
       "Warning: ignoring CREDENTIALS: " + cliauth::parseCredentials("{").error().message() +
           " (run: plovex-cli login)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.vars = c.vars;
    e.home.write("site/a.txt", "a");
    if (!c.credentials.empty()) {
      ::chmod(e.home.write(".config/plovex/credentials.json", c.credentials).c_str(), 0600);
    }
    e.transport.reply = platform::HttpResponse{200, R"({"url":"u"})", false};
    std::vector<std::string> args = {"deploy"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(e.home / "site");
    EXPECT_EQ(e.run(args), 0) << e.err.str();
    ASSERT_EQ(e.transport.requests.size(), 1u);
    EXPECT_EQ(e.transport.requests[0].url, c.url + "/api/v1/deploy");
    EXPECT_EQ(e.transport.requests[0].bearerToken, c.token);
    std::string warning = c.warning;
    if (auto at = warning.find("CREDENTIALS"); at != std::string::npos) {
      warning.replace(at, 11, e.home / ".config/plovex/credentials.json");
    }
    EXPECT_EQ(e.err.str(), warning);
  }
}

TEST_F(DeployTest, ReplyHandling) {
  struct Case {
    std::string name;
    long status;
    std::string body;
    int exit;
    std::string out;  // after the Deploying line
    std::string err;
  };
  const std::string claim =
      "\nThis is an anonymous deploy. Claim this site with:\n"
      "  curl -X POST https://" +
      defaultHost +
      "/api/v1/claim \\\n"
      "    -H 'Authorization: Bearer YOUR_API_KEY' \\\n"
      "    -H 'Content-Type: application/json' \\\n"
      "    -d '{\"claim_token\": \"ct_123\"}'\n";
  const Case cases[] = {
      {"status ignored on success", 500, R"({"url":"https://s"})", 0,
       "Deployed! Site live at: https://s\n", ""},
      {"capitalised keys", 200, R"({"URL":"https://s","Site":[1]})", 0,
       "Deployed! Site live at: https://s\n", ""},
      {"claim instructions", 200, R"({"url":"https://s","claim_token":"ct_123"})", 0,
       "Deployed! Site live at: https://s\n" + claim, ""},
      {"error wins over url", 200, R"({"url":"https://s","error":"quota exceeded"})", 1, "",
       "Error: quota exceeded\n"},
      {"html reply", 200, "<html>bad gateway</html>", 1, "",
       "Error: unexpected response: <html>bad gateway</html>\n"},
      {"empty reply", 200, "", 1, "", "Error: unexpected response: \n"},
      {"wrong kind", 200, R"({"url":5})", 1, "", "Error: unexpected response: {\"url\":5}\n"},
      {"no url is no success", 502, R"({"message":"upstream down"})", 1, "",
       "Error: unexpected response: {\"message\":\"upstream down\"}\n"},
      {"null reply", 200, "null", 1, "", "Error: unexpected response: null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.home.write("site/a.txt", "a");
    e.transport.reply = platform::HttpResponse{c.status, c.body, false};
    EXPECT_EQ(e.run({"deploy", e.home / "site"}), c.exit);
    EXPECT_EQ(e.out.str(), "Deploying 1 files to " + defaultHost + "...\n" + c.out);
    EXPECT_EQ(e.err.str(), c.err);
  }
}

TEST_F(DeployTest, TransportFailuresKeepTheirStage) {
  struct Case {
    platform::HttpFailureStage stage;
    std::string prefix;
  };
  const Case cases[] = {
      {platform::HttpFailureStage::InvalidRequest, "creating request: "},
      {platform::HttpFailureStage::Transport, "request failed: "},
      {platform::HttpFailureStage::ReadingBody, "reading response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    TestEnv e;
    e.home.write("site/a.txt", "a");
    e.transport.reply =
        base::fail(base::Error::withPayload("POST \"x\": boom", platform::HttpFailure{c.stage}));
    EXPECT_EQ(e.run({"deploy", e.home / "site"}), 1);
    EXPECT_EQ(e.err.str(), "Error: " + c.prefix + "POST \"x\": boom\n");
  }
}

TEST_F(DeployTest, DirectoryProblems) {
  std::string file = t.home.write("plain.txt", "x");
  EXPECT_EQ(t.run({"deploy", file}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + file + " is not a directory\n");
  TestEnv e;
  e.home.write("bin/x.png", std::string("\0\0", 2));
  EXPECT_EQ(e.run({"deploy", e.home / "bin"}), 1);
  EXPECT_EQ(e.err.str(),
            "Left out 1 binary file (only text files are deployed): x.png\n"
            "Error: no text files found in " +
                (e.home / "bin") + "\n");
  EXPECT_TRUE(e.transport.requests.empty());
}

TEST_F(DeployTest, StoredSignInProblemsAreSaid) {
  struct Case {
    std::string name;
    mode_t mode;
    std::string warning;  // with <path> for the credential file
  };
  const Case cases[] = {
      {"owner only", 0600, ""},
      {"group readable", 0640,
       "Warning: <path> is readable by other users (run: chmod 600 <path>)\n"},
      {"world readable", 0604,
       "Warning: <path> is readable by other users (run: chmod 600 <path>)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.home.write("site/a.txt", "a");
    std::string path =
        e.home.write(".config/plovex/credentials.json", R"({"host":"","token":"tk"})");
    ::chmod(path.c_str(), c.mode);
    e.transport.reply = platform::HttpResponse{200, R"({"url":"u"})", false};
    EXPECT_EQ(e.run({"deploy", e.home / "site"}), 0);
    std::string warning = c.warning;
    for (size_t at; (at = warning.find("<path>")) != std::string::npos;) {
      warning.replace(at, 6, path);
    }
    EXPECT_EQ(e.err.str(), warning);
    ASSERT_EQ(e.transport.requests.size(), 1u);
    EXPECT_EQ(e.transport.requests[0].bearerToken, "tk");
    // Nothing is changed behind the user's back.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

TEST_F(DeployTest, DryRunListsAndSendsNothing) {
  t.home.write("site/logo.png", std::string("\0PNG", 4));
  t.home.write("site/.secret", "s");
  // Not even read: a dry run needs no sign-in.
  storeCredentials("{");
  EXPECT_EQ(t.run({"deploy", "--dry-run", site}), 0) << t.err.str();
  EXPECT_EQ(t.out.str(),
            "          -  .secret  (left out: hidden)\n"
            "         11  index.html\n"
            "          4  logo.png  (left out: binary)\n"
            "1 file, 11 bytes would be sent (limits: 100 files, 5 MiB)\n");
  EXPECT_EQ(t.err.str(), "");
  EXPECT_TRUE(t.transport.requests.empty());

  TestEnv empty;
  empty.home.write("site/.only-hidden", "x");
  EXPECT_EQ(empty.run({"deploy", "--dry-run", empty.home / "site"}), 1);
  EXPECT_EQ(empty.out.str(),
            "          -  .only-hidden  (left out: hidden)\n"
            "0 files, 0 bytes would be sent (limits: 100 files, 5 MiB)\n");
  EXPECT_EQ(empty.err.str(), "Error: no text files found in " + (empty.home / "site") + "\n");
  EXPECT_TRUE(empty.transport.requests.empty());
}

TEST(ClaimInstructions, TokenStaysALiteral) {
  struct Case {
    std::string token;
    std::string printed;
  };
  const Case cases[] = {
      {"abc-DEF_1.2~:/@+=,", "abc-DEF_1.2~:/@+=,"},
      {"it's", "it'\\''s"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"x y$(rm)", "x y$(rm)"},
      {"line\nbreak", "line\\nbreak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    std::string text = cli::claimInstructions("http://localhost:1", c.token);
    EXPECT_NE(text.find("  curl -X POST http://localhost:1/api/v1/claim \\\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("    -d '{\"claim_token\": \"" + c.printed + "\"}'\n")) << text;
  }
}

}  // namespace
