/*
 * Runs the instance and deployment commands of plovex-cli from argument list to exit status, with
 * a fake transport in place of the network. A test sets the reply, runs a command, and compares
 * the exact output and the requests that the transport recorded. SignedIn adds the credentials
 * that a command needs before it may send anything. The order of checks is part of what is tested:
 * usage first, then credentials, then the rest. The last test compares the printed log with what
 * the client library decodes from the same reply.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apiclient/client.h"
#include "base/build_config.h"
#include "base/terminal_text.h"
#include "cliauth/credentials.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

// Chosen for its edge cases: the null name, the offset in the time and the active deployment.
// Commands show the first eight characters of the id, and the time as written, 09:05, without
// converting the +01:00.
const std::string instanceJSON =
    R"({"instance_id":"a1b2c3d4e5f6","name":null,"status":"running",)"
    R"("created_at":"2026-12-15T09:05:00+01:00","properties":{"active_deployment_id":7}})";
// The counterpart with a name and no properties, for which show prints no Deploy line.
const std::string namedJSON =
    R"({"instance_id":"ffff0000aaaa","name":"my-blog","status":"stopped",)"
    R"("created_at":"2026-01-02T03:04:05Z"})";

// A TestEnv whose home already holds credentials. The base is constructed first, so home exists
// when the file is written. An empty host is allowed and selects the default service host.
struct SignedIn : TestEnv {
  explicit SignedIn(const std::string& host = "127.0.0.1:8080") {
    std::string path = home.write(".config/plovex/credentials.json",
                                  R"({"host":")" + host + R"(","token":"tok"})");
    ::chmod(path.c_str(), 0600);
  }
  // Must be called before run(), as the transport answers from this field. It is used for each
  // request that finds nothing in transport.queued.
  void replyWith(long status, const std::string& body) {
    transport.reply = platform::HttpResponse{status, body, false};
  }
};

TEST(InstanceCommands, UsageErrorsComeBeforeCredentials) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // An empty identifier counts as a missing one. The short forms info, rm and deps report the
  // usage line of the full command name.
  const Case cases[] = {
      {{"show"}, "Error: usage: plovex-cli show <identifier>\n"},
      {{"info", ""}, "Error: usage: plovex-cli show <identifier>\n"},
      {{"delete"}, "Error: usage: plovex-cli delete <identifier>\n"},
      {{"rm", ""}, "Error: usage: plovex-cli delete <identifier>\n"},
      {{"rename", "x"}, "Error: usage: plovex-cli rename <identifier> <name>\n"},
      {{"rename", "", "name"}, "Error: usage: plovex-cli rename <identifier> <name>\n"},
      {{"deployments"}, "Error: usage: plovex-cli deployments <instance>\n"},
      {{"deps", ""}, "Error: usage: plovex-cli deployments <instance>\n"},
      {{"logs"}, "Error: usage: plovex-cli logs <instance> [deployment-id]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Without credentials, a command that looked for them first would print the sign-in hint
    // instead of its usage.
    TestEnv t;  // not signed in
    EXPECT_EQ(t.run(c.args), 1);
    EXPECT_EQ(t.err.str(), c.err);
    EXPECT_TRUE(t.transport.requests.empty());
  }
}

TEST(InstanceCommands, NotSignedInGivesTheHint) {
  // The last row shows where the deployment id is checked: after the credentials, unlike a missing
  // argument. "ls" accepts and ignores its extra argument.
  for (std::vector<std::string> args : {std::vector<std::string>{"list"},
                                        {"ls", "extra"},
                                        {"create"},
                                        {"show", "x"},
                                        {"logs", "x", "not-a-number"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    TestEnv t;
    EXPECT_EQ(t.run(args), 1);
    EXPECT_EQ(t.err.str(), "Not logged in. Run: plovex-cli login\n");
    EXPECT_EQ(t.out.str(), "");
    // A credentials file that cannot be parsed counts as not being signed in. The expected reason
    // comes from parseCredentials itself, so its wording can change without touching this test.
    TestEnv broken;
    ::chmod(broken.home.write(".config/plovex/credentials.json", "{not json").c_str(), 0600);
    EXPECT_EQ(broken.run(args), 1);
    // One line names the file and why, then the hint.
    EXPECT_EQ(broken.err.str(),
              "Warning: ignoring " + (broken.home / ".config/plovex/credentials.json") + ": " +
                  cliauth::parseCredentials("{not json").error().message() +
                  " (run: plovex-cli login)\nNot logged in. Run: plovex-cli login\n");
  }
}

TEST(InstanceCommands, ListTable) {
  SignedIn t;
  t.replyWith(200, "[" + instanceJSON + "," + namedJSON + "]");
  EXPECT_EQ(t.run({"ls", "ignored"}), 0);
  // Columns are as wide as their widest cell plus two spaces, and a null name leaves its cell
  // blank.
  EXPECT_EQ(t.out.str(),
            "ID        NAME     STATUS   CREATED\n"
            "a1b2c3d4           running  2026-12-15 09:05\n"
            "ffff0000  my-blog  stopped  2026-01-02 03:04\n");
  // A loopback host is addressed over plain http; the default host in ShowWithAndWithoutName gets
  // https.
  EXPECT_EQ(t.transport.requests[0].url, "http://127.0.0.1:8080/api/v1/instances");
  EXPECT_EQ(t.transport.requests[0].bearerToken, "tok");

  SignedIn empty;
  empty.replyWith(200, "[]");
  EXPECT_EQ(empty.run({"list"}), 0);
  EXPECT_EQ(empty.out.str(), "No instances found.\n");

  SignedIn refused;
  // A 401 adds a second line with the login command for the host in use. The 402 in the create
  // test gets the service's message alone.
  refused.replyWith(401, R"({"error":"invalid token"})");
  EXPECT_EQ(refused.run({"list"}), 1);
  EXPECT_EQ(refused.err.str(),
            "Error: failed to list instances: invalid token\n"
            "Your sign-in is no longer valid. Run: plovex-cli login --host 127.0.0.1:8080\n");
}

TEST(InstanceCommands, ShowWithAndWithoutName) {
  SignedIn t("localhost:9000");
  t.replyWith(200, instanceJSON);
  EXPECT_EQ(t.run({"info", "a1b2c3d4"}), 0);
  EXPECT_EQ(t.out.str(),
            "ID:      a1b2c3d4\n"
            "Status:  running\n"
            "Created: 2026-12-15 09:05\n"
            "URL:     http://a1b2c3d4.localhost:9000/\n"
            "Git URL: git@git.localhost:9000:a1b2c3d4.git\n"
            "Deploy:  #7\n");
  // The empty host leads to the default one. The web address uses the name when there is one, but
  // the Git address keeps the short id, so renaming does not change it.
  SignedIn named("");
  named.replyWith(200, namedJSON);
  EXPECT_EQ(named.run({"show", "my-blog"}), 0);
  const std::string host(base::defaultServiceHost);
  EXPECT_EQ(named.out.str(),
            "ID:      ffff0000\n"
            "Name:    my-blog\n"
            "Status:  stopped\n"
            "Created: 2026-01-02 03:04\n"
            "URL:     https://my-blog." +
                host +
                "\n"
                "Git URL: git@git." +
                host + ":ffff0000.git\n");
  // The identifier goes into the path as typed, here the name and not the id.
  EXPECT_EQ(named.transport.requests[0].url, "https://" + host + "/api/v1/instances/my-blog");

  SignedIn missing;
  missing.replyWith(404, R"({"error":"instance not found: zz"})");
  EXPECT_EQ(missing.run({"show", "zz"}), 1);
  EXPECT_EQ(missing.err.str(), "Error: instance not found: zz\n");
}

TEST(InstanceCommands, CreatePrintsPushInstructions) {
  SignedIn t;
  // The git_url in the reply is deliberately wrong: the command builds the address from the host
  // and the short id.
  t.replyWith(201, R"({"instance":)" + instanceJSON + R"(,"git_url":"ignored"})");
  EXPECT_EQ(t.run({"create"}), 0);
  EXPECT_EQ(t.out.str(),
            "Instance created: a1b2c3d4\n\n"
            "  Git URL: git@git.127.0.0.1:8080:a1b2c3d4.git\n"
            "  URL:     http://a1b2c3d4.localhost:8080/\n\n"
            "Push to deploy:\n"
            "  git remote add plovex git@git.127.0.0.1:8080:a1b2c3d4.git\n"
            "  git push plovex main\n");
  EXPECT_EQ(t.transport.requests[0].method, "POST");
  EXPECT_FALSE(t.transport.requests[0].body.has_value());

  // The printed command is meant to be pasted into a shell, so an id with special characters is
  // put in single quotes. The quote inside it becomes '\'' and $x stays literal.
  SignedIn odd;
  odd.replyWith(201, R"({"instance":{"instance_id":"it's $x"}})");
  EXPECT_EQ(odd.run({"create"}), 0);
  EXPECT_NE(
      odd.out.str().find("  git remote add plovex 'git@git.127.0.0.1:8080:it'\\''s $x.git'\n"),
      std::string::npos)
      << odd.out.str();

  // A success status is not enough; a reply without an instance is reported as a failure.
  SignedIn none;
  none.replyWith(201, R"({"instance":null})");
  EXPECT_EQ(none.run({"create"}), 1);
  EXPECT_EQ(none.err.str(), "Error: failed to create instance: no instance in reply\n");

  SignedIn refused;
  refused.replyWith(402, R"({"error":"payment required"})");
  EXPECT_EQ(refused.run({"create"}), 1);
  EXPECT_EQ(refused.err.str(), "Error: failed to create instance: payment required\n");
}

TEST(InstanceCommands, DeleteQuotesTheIdentifierAsTyped) {
  SignedIn t;
  t.replyWith(204, "");
  EXPECT_EQ(t.run({"rm", "my \"blog\"\t"}), 0);
  // The message escapes the quotes and the tab, which keeps it on one line, while the request path
  // percent-encodes the same bytes as %20, %22 and %09.
  EXPECT_EQ(t.out.str(), "Instance \"my \\\"blog\\\"\\t\" deleted.\n");
  EXPECT_EQ(t.transport.requests[0].method, "DELETE");
  EXPECT_EQ(t.transport.requests[0].url,
            "http://127.0.0.1:8080/api/v1/instances/my%20%22blog%22%09");
}

TEST(InstanceCommands, RenameNormalisesAndPrintsTheServiceName) {
  SignedIn t;
  t.replyWith(200, R"({"instance_id":"a1b2c3d4e5f6","name":"served-name"})");
  // The argument is wrapped in a no-break space, an em space and a newline. All are trimmed and
  // the rest is lowercased before sending. Output uses the name in the reply, which differs here
  // so that printing the argument would be noticed.
  EXPECT_EQ(t.run({"rename", "a1b2c3d4", "\u00a0 My-BLOG\u2003\n"}), 0);
  EXPECT_EQ(*t.transport.requests[0].body, R"({"name":"my-blog"})");
  EXPECT_EQ(t.out.str(),
            "Instance renamed to \"served-name\".\n"
            "URL: http://served-name.localhost:8080/\n");

  // An ideographic space trims to nothing, yet the empty name is still sent: the service decides
  // and its message is shown. An empty identifier, by contrast, is a usage error.
  SignedIn blank;
  blank.replyWith(400, R"({"error":"name must not be empty"})");
  EXPECT_EQ(blank.run({"rename", "x", " \u3000 "}), 1);
  EXPECT_EQ(*blank.transport.requests[0].body, R"({"name":""})");
  EXPECT_EQ(blank.err.str(), "Error: name must not be empty\n");
}

TEST(DeploymentCommands, Table) {
  SignedIn t;
  t.replyWith(200, R"([{"id":12,"status":"live","commit_sha":"0123456789abcdef",)"
                   R"("created_at":"2026-12-15T10:00:00Z"},)"
                   R"({"id":3,"status":"superseded","commit_sha":"",)"
                   R"("created_at":"2026-12-14T10:00:00-05:00"}])");
  EXPECT_EQ(t.run({"deps", "blog"}), 0);
  // Commits are cut to seven characters, and an empty one leaves the cell blank. The -05:00 time
  // is shown as written.
  EXPECT_EQ(t.out.str(),
            "ID  STATUS      COMMIT   CREATED\n"
            "12  live        0123456  2026-12-15 10:00\n"
            "3   superseded           2026-12-14 10:00\n");
  SignedIn empty;
  // A JSON null is read as an empty list, not as a malformed reply.
  empty.replyWith(200, "null");
  EXPECT_EQ(empty.run({"deployments", "blog"}), 0);
  EXPECT_EQ(empty.out.str(), "No deployments found.\n");
}

TEST(DeploymentCommands, LogsChoosesDeployment) {
  SignedIn latest;
  // The queued reply answers the first request, the list of deployments, and the plain reply
  // answers the second. The first entry of the list, 9, is taken as the latest.
  latest.transport.queued = {platform::HttpResponse{200, R"([{"id":9},{"id":8}])", false}};
  latest.replyWith(200, R"({"logs":"built\nno newline at end"})");
  EXPECT_EQ(latest.run({"logs", "blog"}), 0);
  // The log is printed without adding a newline at its end.
  EXPECT_EQ(latest.out.str(), "built\nno newline at end");
  ASSERT_EQ(latest.transport.requests.size(), 2u);
  EXPECT_EQ(latest.transport.requests[1].url,
            "http://127.0.0.1:8080/api/v1/instances/blog/deployments/9/logs");

  struct Case {
    std::string id;
    std::string path;  // empty: refused
  };
  // The id is parsed as a signed 64-bit number and printed again, so "+0042" becomes 42.
  // 9223372036854775808 is one more than the largest such number. Zero and negative ids are passed
  // on for the service to judge.
  const Case cases[] = {
      {"+0042", "/deployments/42/logs"},
      {"-7", "/deployments/-7/logs"},
      {"0", "/deployments/0/logs"},
      {"9223372036854775808", ""},
      {" 1", ""},
      {"1.0", ""},
      {"0x10", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SignedIn t;
    t.replyWith(200, R"({"logs":""})");
    int status = t.run({"logs", "blog", c.id});
    if (c.path.empty()) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(t.err.str(), "Error: invalid deployment id: " + c.id + "\n");
      // Refused ids cause no request, and a valid one causes just the log request, without listing
      // deployments first.
      EXPECT_TRUE(t.transport.requests.empty());
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(t.out.str(), "No build logs available.\n");
      ASSERT_EQ(t.transport.requests.size(), 1u);
      EXPECT_TRUE(t.transport.requests[0].url.ends_with(c.path));
    }
  }

  SignedIn none;
  none.replyWith(200, "[]");
  EXPECT_EQ(none.run({"logs", "blog"}), 1);
  EXPECT_EQ(none.err.str(), "Error: no deployments found for blog\n");
}

// The log is written as it is decoded, in many writes for a long one; what
// comes out is still the decoded log made inert whole, on a terminal and in
// a file. A reply that turns out malformed after some of the log writes
// that part, whole, before the error.
TEST(DeploymentCommands, LogsWrittenInPiecesAsTheWholeLog) {
  std::string longLog;
  // The doubled backslashes leave JSON escapes for the decoder to resolve. Over 260000 bytes of
  // them give piece boundaries many chances to fall inside a colour sequence, a surrogate pair or
  // a CR LF.
  for (int i = 0; i < 6000; ++i) {
    longLog += "\\u001b[32m[" + std::to_string(i) + "]\\u001b[0m \\u00e9\\ud83d\\ude00\\r\\n";
  }
  // After the long log come control characters, a lone surrogate and bytes that are not UTF-8,
  // then logs that are empty, null or absent. The last three are malformed: before any log text,
  // after all of it, and in the middle of it.
  const std::string bodies[] = {
      R"({"logs":")" + longLog + R"(","status":"live"})",
      R"({"logs":"CR-LF\r\n\u0007bell \u009b31m \ud800 lone\u001b]0;title\u0007\u001b[1"})",
      "{\"logs\":\"raw \xff\xe2\x82 bytes \xc2\x9b\"}",
      R"({"logs":""})",
      R"({"logs":null})",
      R"({"status":"building"})",
      R"({"logs":5})",
      R"({"logs":"fine","status":[]})",
      R"({"logs":"cut \u001b[1)",
  };
  for (const std::string& body : bodies) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(body.substr(0, 60) + (terminal ? " on a terminal" : " to a file"));
      testing_support::FakeTransport http;
      http.reply = platform::HttpResponse{200, body, false};
      auto client = apiclient::Client::New("http://h", "", http);
      // The expectation comes from the same body decoded twice by the client: once whole, for the
      // log or the error, and once in pieces, for the text handed on before a fault.
      auto record = client.GetDeploymentLogs("blog", 7);
      std::string handedOn;
      (void)client.EachDeploymentLogPiece("blog", 7,
                                          [&](std::string_view piece) { handedOn += piece; });

      SignedIn t;
      t.env.outIsTerminal = terminal;
      t.replyWith(200, body);
      int status = t.run({"logs", "blog", "7"});
      if (!record) {
        EXPECT_EQ(status, 1);
        // Compared with the pieces joined and then made inert, so making each piece inert by
        // itself would fail wherever a sequence spans two of them.
        EXPECT_EQ(t.out.str(), base::inertLog(handedOn, terminal));
        EXPECT_EQ(t.err.str(), "Error: " + record.error().message() + "\n");
      } else if (record->Logs.empty()) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(t.out.str(), "No build logs available.\n");
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(t.out.str(), base::inertLog(record->Logs, terminal));
      }
    }
  }
  // The colour sequence that the fault cuts short is judged as the log's end.
  SignedIn cut;
  cut.env.outIsTerminal = true;
  cut.replyWith(200, R"({"logs":"cut \u001b[1m short \u001b[3)");
  EXPECT_EQ(cut.run({"logs", "blog", "7"}), 1);
  // The finished sequence \x1b[1m passes through as a colour, while the unfinished one is written
  // visibly as ^[[3 and so cannot act on the terminal.
  EXPECT_EQ(cut.out.str(), "cut \x1b[1m short ^[[3");
}

}  // namespace
