#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "base/build_config.h"
#include "cli/collect_files.h"
#include "cli/deploy_request.h"
#include "cliauth/credentials.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

const std::string defaultHost(base::defaultServiceHost);

std::string deployUsage() {
  return "Usage: plovex-cli deploy <directory> [flags]\n\nDeploy a directory to Plovex.\n\n"
         "Flags:\n"
         "  -allow-secrets\n"
         "    \tDeploy files that hold a private key or your API key\n"
         "  -dry-run\n"
         "    \tList what would be sent and what would be left out; send nothing\n"
         "  -host string\n"
         "    \tPlovex host (or set PLOVEX_HOST)\n"
         "  -json\n"
         "    \tPrint the result as one JSON document\n"
         "  -key string\n"
         "    \tAPI key (or set PLOVEX_KEY env var)\n"
         "  -site string\n"
         "    \tDeploy to existing instance (short ID or custom name)\n"
         "  -timeout string\n"
         "    \tHow long to wait for the build at most (e.g. 30s, 2m, 1m30s) (default \"15m\")\n"
         "  -wait\n"
         "    \tWait for the build, printing its log as it grows\n"
         "  -yes\n"
         "    \tDeploy the home directory (or one holding it) without asking\n";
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
      {"pasted loopback URL",
       {},
       {"--host", "http://127.0.0.1:7/"},
       "",
       "http://127.0.0.1:7",
       "",
       ""},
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
      "\nThis is an anonymous deploy; its claim token can be used once. Claim this site with:\n"
      "  curl -X POST https://" +
      defaultHost +
      "/api/v1/claim \\\n"
      "    -H 'Authorization: Bearer YOUR_API_KEY' \\\n"
      "    -H 'Content-Type: application/json' \\\n"
      "    -d '{\"claim_token\": \"ct_123\"}'\n"
      "Or run: plovex-cli claim ct_123\n";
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
            "1 file (at most 100), 11 bytes in all (at most 5 MiB) would be sent\n");
  EXPECT_EQ(t.err.str(), "");
  EXPECT_TRUE(t.transport.requests.empty());

  TestEnv empty;
  empty.home.write("site/.only-hidden", "x");
  EXPECT_EQ(empty.run({"deploy", "--dry-run", empty.home / "site"}), 1);
  EXPECT_EQ(empty.out.str(),
            "          -  .only-hidden  (left out: hidden)\n"
            "0 files (at most 100), 0 bytes in all (at most 5 MiB) would be sent\n");
  EXPECT_EQ(empty.err.str(), "Error: no text files found in " + (empty.home / "site") + "\n");
  EXPECT_TRUE(empty.transport.requests.empty());
}

TEST_F(DeployTest, AMissingDirectoryIsSaidSo) {
  struct Case {
    std::string name;
    std::string dir;
    std::string err;
  };
  const std::string file = t.home.write("plain.txt", "x");
  const Case cases[] = {
      {"missing", t.home / "nonexistent", t.home / "nonexistent" + " does not exist"},
      {"a file", file, file + " is not a directory"},
      {"a name that forges a line", t.home / "x\nError: forged",
       t.home / "x^JError: forged" + " does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    EXPECT_EQ(e.run({"deploy", c.dir}), 1);
    EXPECT_EQ(e.err.str(), "Error: " + c.err + "\n");
    EXPECT_TRUE(e.transport.requests.empty());
  }
}

TEST_F(DeployTest, OverTheLimitsNothingIsSent) {
  struct Case {
    std::string name;
    int files;       // of one byte each
    size_t bigFile;  // the size of one more file, 0 for none
    std::string limits;
  };
  const Case cases[] = {
      {"101 files", 101, 0, "101 files (at most 100)"},
      {"151 files", 151, 0, "151 files (at most 100)"},
      {"over 5 MiB", 2, cli::maxTotalSize, "5.1 MiB in all (at most 5 MiB)"},
      {"both", 150, cli::maxTotalSize - 1,
       "151 files (at most 100), 5.1 MiB in all (at most 5 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    for (int i = 0; i < c.files; ++i) e.home.write("big/f" + std::to_string(1000 + i), "x");
    if (c.bigFile > 0) e.home.write("big/index.html", std::string(c.bigFile, 'i'));
    std::string dir = e.home / "big";
    EXPECT_EQ(e.run({"deploy", dir}), 1);
    EXPECT_TRUE(e.transport.requests.empty());
    EXPECT_EQ(e.out.str(), "");
    EXPECT_EQ(e.err.str(), "Error: " + dir + " is over the limits: " + c.limits +
                               "; nothing was deployed\n"
                               "Run \"plovex-cli deploy --dry-run " +
                               dir + "\" to see every file, and leave files out with " + dir +
                               "/.plovexignore\n");

    // The dry run lists every file and says so, and is no failure.
    TestEnv dry;
    for (int i = 0; i < c.files; ++i) dry.home.write("big/f" + std::to_string(1000 + i), "x");
    if (c.bigFile > 0) dry.home.write("big/index.html", std::string(c.bigFile, 'i'));
    EXPECT_EQ(dry.run({"deploy", "--dry-run", dry.home / "big"}), 0);
    std::string listing = dry.out.str();
    EXPECT_EQ(static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')),
              static_cast<size_t>(c.files + (c.bigFile > 0) + 1));
    EXPECT_TRUE(listing.ends_with(": over the limits, nothing would be deployed\n")) << listing;
  }
}

TEST_F(DeployTest, TheDirectoryAsTypedNamesTheIgnoreFile) {
  for (int i = 0; i < 101; ++i) t.home.write("site/f" + std::to_string(i), "x");
  EXPECT_EQ(t.run({"deploy", site + "/"}), 1);
  EXPECT_EQ(t.err.str(), "Error: " + site +
                             "/ is over the limits: 102 files (at most 100); "
                             "nothing was deployed\nRun \"plovex-cli deploy --dry-run " +
                             site + "/\" to see every file, and leave files out with " + site +
                             "/.plovexignore\n");
}

// "<site>" in `text` stands for `dir`.
std::string withSite(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("<site>")) != std::string::npos;) text.replace(at, 6, dir);
  return text;
}

TEST(DeploySecrets, AFileHoldingASecretStopsTheDeploy) {
  struct Case {
    std::string name;
    std::string file;
    std::string content;
    std::vector<std::string> flags;
    std::string key;  // PLOVEX_KEY
    int exit;
    std::string err;     // "<site>" for the directory
    std::string listed;  // the file's line in the dry run
  };
  const std::string hint =
      "Leave it out with <site>/.plovexignore, or pass --allow-secrets to deploy it anyway\n";
  const std::string pem = "-----BEGIN PRIVATE KEY-----\nMII\n";
  const Case cases[] = {
      {"a private key",
       "keys/server.pem",
       pem,
       {},
       "",
       1,
       "Error: <site>/keys/server.pem:1 holds a private key; nothing was deployed\n" + hint,
       "         32  keys/server.pem  (secret: a private key on line 1)\n"},
      {"the key in use",
       "app.js",
       "const key =\n  'plx_k3y_123';\n",
       {},
       "plx_k3y_123",
       1,
       "Error: <site>/app.js:2 holds your Plovex API key; nothing was deployed\n" + hint,
       "         29  app.js  (secret: your Plovex API key on line 2)\n"},
      {"allowed",
       "keys/server.pem",
       pem,
       {"--allow-secrets"},
       "",
       0,
       "",
       "         32  keys/server.pem  (secret: a private key on line 1)\n"},
      {"another key",
       "app.js",
       "const key = 'plx_other';\n",
       {},
       "plx_k3y_123",
       0,
       "",
       "         25  app.js\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    std::string dir = e.home / "site";
    e.home.write("site/index.html", "<h1>hi</h1>");
    e.home.write("site/" + c.file, c.content);
    if (!c.key.empty()) e.vars["PLOVEX_KEY"] = c.key;
    e.transport.reply = platform::HttpResponse{200, R"({"url":"u"})", false};
    std::vector<std::string> args = {"deploy"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(dir);
    EXPECT_EQ(e.run(args), c.exit);
    EXPECT_EQ(e.err.str(), withSite(c.err, dir));
    EXPECT_EQ(e.transport.requests.size(), c.exit == 0 ? 1u : 0u);

    TestEnv dry;
    dry.vars = e.vars;
    dry.home.write("site/" + c.file, c.content);
    EXPECT_EQ(dry.run({"deploy", "--dry-run", dry.home / "site"}), 0);
    EXPECT_TRUE(dry.out.str().starts_with(c.listed)) << dry.out.str();
  }
}

TEST_F(DeployTest, TheHomeDirectoryIsDeployedOnlyWhenMeant) {
  struct Case {
    std::string name;
    std::string dir;  // relative to the home directory's parent; "/" for the root
    std::vector<std::string> flags;
    bool terminal;
    std::string answer;
    int exit;
    std::string err;  // "<dir>" for the directory as typed
  };
  // What the test home holds beside the site.
  const std::string homeLeftOut = "Left out 1 hidden entry: .config\n";
  const Case cases[] = {
      {"home",
       "home",
       {},
       false,
       "",
       1,
       "Error: <dir> is your home directory; deploy a site's own folder, or pass --yes\n"},
      {"root",
       "/",
       {},
       false,
       "",
       1,
       "Error: <dir> holds your home directory; deploy a site's own folder, or pass --yes\n"},
      {"holding home",
       "",
       {},
       false,
       "",
       1,
       "Error: <dir> holds your home directory; deploy a site's own folder, or pass --yes\n"},
      {"home through a dot",
       "home/site/..",
       {},
       false,
       "",
       1,
       "Error: <dir> is your home directory; deploy a site's own folder, or pass --yes\n"},
      {"home with --yes", "home", {"--yes"}, false, "", 0, homeLeftOut},
      {"asked, yes",
       "home",
       {},
       true,
       "y\n",
       0,
       "Deploy your whole home directory? [y/N] " + homeLeftOut},
      {"asked, no",
       "home",
       {},
       true,
       "n\n",
       1,
       "Deploy your whole home directory? [y/N] Not deployed.\n"},
      {"asked, no answer",
       "home",
       {},
       true,
       "",
       1,
       "Deploy your whole home directory? [y/N] \nNot deployed.\n"},
      {"a site inside home", "home/site", {}, false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e;
    e.home.write("site/index.html", "<p>");
    e.transport.reply = platform::HttpResponse{200, R"({"url":"u"})", false};
    e.env.stdinIsTerminal = e.env.stderrIsTerminal = c.terminal;
    e.in.str(c.answer);
    std::string parent = std::filesystem::path(e.home.path()).parent_path().string();
    std::string dir = c.dir == "/" ? "/" : c.dir.empty() ? parent : e.home.path() + c.dir.substr(4);
    std::vector<std::string> args = {"deploy"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.push_back(dir);
    EXPECT_EQ(e.run(args), c.exit);
    std::string err = c.err;
    if (size_t at = err.find("<dir>"); at != std::string::npos) err.replace(at, 5, dir);
    EXPECT_EQ(e.err.str(), err);
    EXPECT_EQ(e.transport.requests.size(), c.exit == 0 ? 1u : 0u);
  }
}

TEST_F(DeployTest, JsonCarriesTheSiteAsGiven) {
  struct Case {
    std::string reply;
    std::string site;
  };
  const Case cases[] = {
      {R"({"url":"u","site":{"id":7,"name":"blog","tags":["a",true,null,1.5e3]}})",
       R"({"id":7,"name":"blog","tags":["a",true,null,1.5e3]})"},
      {R"({"url":"u","site":"abc"})", R"("abc")"},
      {R"({"url":"u","site":"\u001b]0;x\u0007"})", R"("\u001b]0;x\u0007")"},
      {R"({"url":"u"})", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TestEnv e;
    e.home.write("site/a.txt", "a");
    e.transport.reply = platform::HttpResponse{200, c.reply, false};
    EXPECT_EQ(e.run({"deploy", "--json", e.home / "site"}), 0) << e.err.str();
    EXPECT_EQ(e.out.str(), R"({"url":"u","host":")" + defaultHost +
                               R"(","files":1,"bytes":1,"claim_token":null,"site":)" + c.site +
                               "}\n");
  }
}

TEST(ClaimInstructions, TokenStaysALiteral) {
  struct Case {
    std::string token;
    std::string printed;
    std::string runs;  // in the "Or run" line
  };
  const Case cases[] = {
      {"abc-DEF_1.2~:/@+=,", "abc-DEF_1.2~:/@+=,", "abc-DEF_1.2~:/@+=,"},
      {"it's", "it'\\''s", "'it'\\''s'"},
      {"a\"b\\c", "a\\\"b\\\\c", "'a\"b\\c'"},
      {"x y$(rm)", "x y$(rm)", "'x y$(rm)'"},
      {"line\nbreak", "line\\nbreak", "'line^Jbreak'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    std::string text = cli::claimInstructions("http://localhost:1", c.token);
    EXPECT_NE(text.find("  curl -X POST http://localhost:1/api/v1/claim \\\n"), std::string::npos);
    EXPECT_NE(text.find("    -d '{\"claim_token\": \"" + c.printed + "\"}'\n"), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("\nOr run: plovex-cli claim " + c.runs + "\n")) << text;
  }
}

}  // namespace
