// What scripts and CI rely on: --json documents, PLOVEX_KEY and PLOVEX_HOST
// for every command, whoami and claim, against the dev server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;
using e2e::ScriptedServer;
using e2e::siteDir;
using Json = nlohmann::json;

// The port of a "127.0.0.1:PORT" host: sites are served on their own
// "<id>.localhost:PORT" origin.
std::string portOf(const std::string& host) { return host.substr(host.find(':') + 1); }

// The bytes of content a deploy of the example site sends: its five text
// files (.env is left out).
int64_t siteBytes() {
  // Sizes are read from disk, so editing a page needs no change here. Adding or removing a file
  // does: this list and the literal 5 in the tests must change together.
  int64_t total = 0;
  for (const char* name :
       {"index.html", "about/index.html", "css/style.css", "images/logo.svg", "js/app.js"}) {
    total += static_cast<int64_t>(std::filesystem::file_size(siteDir() + "/" + name));
  }
  return total;
}

// What a deploy of the example site says on stderr, JSON or not: .env is
// expected to be left out, so nothing.
const std::string siteWarnings;

// A successful --json run: exactly one document and its newline on stdout,
// nothing on stderr but the warnings expected.
Json document(const e2e::ProcessResult& run, const std::string& warnings = "") {
  // These checks don't stop the caller. After a failed run it still gets a value back, and its own
  // lookups then fail on that.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, warnings);
  EXPECT_TRUE(run.out.ends_with("}\n") || run.out.ends_with("]\n")) << run.out;
  // Line feeds inside JSON strings are escaped, so a single raw one means that the document is
  // printed compactly on one line.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  // With exceptions turned off, bad JSON comes back as a discarded value instead of throwing, so
  // the next check can show the output that failed to parse.
  Json parsed = Json::parse(run.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << run.out;
  return parsed;
}

// The service's own reply, fetched beside the client, to compare with.
Json serviceReply(const DevServer& server, const std::string& path) {
  httplib::Client http("http://" + server.host);
  auto reply = http.Get(path, {{"Authorization", "Bearer " + server.apiKey}});
  // The reply tests false when the request itself failed, so that is checked before its status.
  // Throwing ends the test at once, as there is nothing left to compare with.
  if (!reply || reply->status != 200) throw std::runtime_error("no reply for " + path);
  return Json::parse(reply->body);
}

// The members the service sends, as the client prints them: the same keys
// and values, nullable objects as their value or null.
void expectSameInstance(const Json& printed, const Json& sent) {
  // Looking keys up with at() throws when one is missing, so a member dropped by the client can't
  // pass as null.
  for (const char* key : {"id", "instance_id", "user_id", "name", "status", "tier", "created_at"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(printed.at(key), sent.at(key));
  }
  // The service wraps a nullable text in an object with "String" and "Valid". With Valid false the
  // client must print null, whatever String holds; with Valid true it prints the String alone.
  EXPECT_EQ(printed.at("error"),
            sent.at("error").at("Valid") ? sent.at("error").at("String") : Json(nullptr));
  // This and the other fixed values below are not compared with the service's reply, so the helper
  // suits only instances that have no SKU, are not deleted and have port 0.
  EXPECT_EQ(printed.at("sku_id"), Json(nullptr));
  EXPECT_EQ(printed.at("deleted_at"), Json(nullptr));
  const Json& properties = printed.at("properties");
  EXPECT_EQ(properties.at("type"), sent.at("properties").at("type"));
  // If the service leaves the deployment number out, the client is expected to print 0 instead of
  // dropping the key.
  EXPECT_EQ(properties.at("active_deployment_id"),
            sent.at("properties").value("active_deployment_id", 0));
  EXPECT_EQ(properties.at("port"), 0);
}

// The steps share one server and build on each other: deploy yields the ID, rename yields the name
// used for deployments and logs, and create has to come before delete. Moving a step changes the
// counts and names expected after it.
TEST(ScriptingE2E, EveryJSONDocumentFieldByField) {
  DevServer server;
  Cli cli;  // no credential file: key and host from the environment
  cli.env["PLOVEX_KEY"] = server.apiKey;
  cli.env["PLOVEX_HOST"] = server.host;

  Json deployed = document(cli.run({"deploy", "--json", siteDir()}), siteWarnings);
  std::smatch m;
  std::string url = deployed.at("url");
  // The match is an ASSERT because the short ID is taken from its first group, and nearly every
  // later step needs that ID.
  ASSERT_TRUE(std::regex_match(
      url, m, std::regex("http://([0-9a-f]{8})\\.localhost:" + portOf(server.host) + "/")))
      << url;
  std::string shortId = m[1];
  EXPECT_EQ(deployed.at("host"), server.host);
  EXPECT_EQ(deployed.at("files"), 5);
  EXPECT_EQ(deployed.at("bytes"), siteBytes());
  // This deploy was made with a key, so the site already has an owner and there is nothing to
  // claim.
  EXPECT_EQ(deployed.at("claim_token"), Json(nullptr));
  // The service's own record of the site, as it sent it.
  ASSERT_TRUE(deployed.at("site").is_object()) << deployed.dump();
  // The six are url, host, files, bytes, claim_token and site. A member added to the document
  // fails here until it gets a check of its own.
  EXPECT_EQ(deployed.size(), 6u);

  // A dry run sends nothing and lists what a deploy would send.
  Json dryRun = document(cli.run({"deploy", "--dry-run", "--json", siteDir()}));
  EXPECT_EQ(dryRun.at("files"), 5);
  EXPECT_EQ(dryRun.at("bytes"), siteBytes());
  EXPECT_EQ(dryRun.at("max_files"), 100);
  EXPECT_EQ(dryRun.at("max_bytes"), 5 * 1024 * 1024);
  // Entries also hold directories and the files left out, each with its reason, so only the
  // remaining ones are counted. The count must agree with the "files" total above.
  int sent = 0;
  for (const Json& entry : dryRun.at("entries")) {
    if (entry.at("left_out").is_null() && !entry.at("directory").get<bool>()) {
      ++sent;
      EXPECT_TRUE(
          std::filesystem::is_regular_file(siteDir() + "/" + entry.at("name").get<std::string>()));
      EXPECT_TRUE(entry.at("size").is_number());
    }
  }
  EXPECT_EQ(sent, 5);

  Json list = document(cli.run({"list", "--json"}));
  Json sentList = serviceReply(server, "/api/v1/instances");
  // One instance after a deploy and a dry run also shows that the dry run created nothing.
  ASSERT_EQ(list.size(), 1u);
  expectSameInstance(list[0], sentList[0]);
  // The short ID in addresses is the first 8 characters of the full instance_id.
  EXPECT_EQ(list[0].at("instance_id").get<std::string>().substr(0, 8), shortId);
  EXPECT_EQ(list[0].at("name"), Json(nullptr));
  EXPECT_EQ(list[0].at("status"), "running");
  EXPECT_EQ(list[0].at("properties").at("active_deployment_id"), 1);

  Json shown = document(cli.run({"show", "--json", shortId}));
  // The reply fetched for list still serves here, since nothing has changed the instance in
  // between.
  expectSameInstance(shown.at("instance"), sentList[0]);
  // The dev server serves sites by name under localhost.
  const std::string port = server.host.substr(server.host.find(':'));
  // Here port keeps its leading colon, unlike the result of portOf, so none is added.
  EXPECT_EQ(shown.at("url"), "http://" + shortId + ".localhost" + port + "/");
  EXPECT_EQ(shown.at("git_url"), "git@git." + server.host + ":" + shortId + ".git");

  // The name is trimmed and lowercased: "  My-Blog " becomes "my-blog". The reply is fetched
  // afresh because sentList still holds the instance without a name.
  Json renamed = document(cli.run({"rename", shortId, "  My-Blog ", "--json"}));
  expectSameInstance(renamed.at("instance"), serviceReply(server, "/api/v1/instances/" + shortId));
  EXPECT_EQ(renamed.at("instance").at("name"), "my-blog");
  EXPECT_EQ(renamed.at("url"), "http://my-blog.localhost" + port + "/");
  // Renaming moves the site's URL to the new name, while the git address stays on the short ID.
  EXPECT_EQ(renamed.at("git_url"), "git@git." + server.host + ":" + shortId + ".git");

  Json deployments = document(cli.run({"deployments", "--json", "my-blog"}));
  Json sentDeployments = serviceReply(server, "/api/v1/instances/my-blog/deployments");
  ASSERT_EQ(deployments.size(), 1u);
  const Json& d = deployments[0];
  for (const char* key :
       {"id", "instance_id", "commit_sha", "image_tag", "container_port", "status", "created_at"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(d.at(key), sentDeployments[0].at(key));
  }
  // A deployment's instance_id matches the instance's "id", not the longer text that the instance
  // itself calls "instance_id".
  EXPECT_EQ(d.at("instance_id"), list[0].at("id"));
  EXPECT_EQ(d.at("status"), "live");
  // The log and the finish time are nullable objects too, and are printed as their bare String and
  // Time.
  EXPECT_EQ(d.at("build_log"), sentDeployments[0].at("build_log").at("String"));
  EXPECT_EQ(d.at("finished_at"), sentDeployments[0].at("finished_at").at("Time"));

  Json logs = document(cli.run({"logs", "--json", "my-blog"}));
  EXPECT_EQ(logs.at("identifier"), "my-blog");
  // With no number given, logs picks the instance's only deployment. Naming deployment 1 below
  // must yield the same document.
  EXPECT_EQ(logs.at("deployment_id"), 1);
  EXPECT_EQ(logs.at("status"), "live");
  EXPECT_EQ(logs.at("logs"), d.at("build_log"));
  EXPECT_NE(logs.at("logs").get<std::string>().find("Received 5 files"), std::string::npos);
  EXPECT_EQ(document(cli.run({"logs", "my-blog", "1", "--json"})), logs);

  Json created = document(cli.run({"create", "--json"}));
  std::string newId = created.at("instance").at("instance_id").get<std::string>().substr(0, 8);
  EXPECT_EQ(created.at("instance").at("user_id"), list[0].at("user_id"));
  EXPECT_EQ(created.at("url"), "http://" + newId + ".localhost" + port + "/");
  EXPECT_EQ(created.at("git_url"), "git@git." + server.host + ":" + newId + ".git");
  // The deployed site and the one just created make two; the check has to run before the delete.
  EXPECT_EQ(document(cli.run({"list", "--json"})).size(), 2u);

  Json deleted = document(cli.run({"delete", "--json", newId}));
  EXPECT_EQ(deleted, Json({{"identifier", newId}, {"deleted", true}}));

  Json me = document(cli.run({"whoami", "--json"}));
  // Comparing whole objects ignores the order of keys but fails on an extra or missing one.
  EXPECT_EQ(me, Json({{"host", server.host}, {"email", server.email}, {"source", "PLOVEX_KEY"}}));

  // Failures keep their text on stderr and leave stdout empty.
  auto missing = cli.run({"show", "--json", "nosuch"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: instance not found: nosuch\n");
  // A key taken from the environment must not be saved to disk by any of the commands above.
  EXPECT_FALSE(std::filesystem::exists(cli.home / ".config/plovex/credentials.json"));
}

TEST(ScriptingE2E, KeyFromTheEnvironmentForEveryCommand) {
  DevServer server;
  Cli cli;
  std::string id;
  // An ASSERT inside a helper leaves only the helper. This wrapper stops the test as well, which
  // would otherwise go on with an empty ID.
  ASSERT_NO_FATAL_FAILURE(e2e::deployWithKey(cli, server, id));
  cli.env["PLOVEX_HOST"] = server.host;

  struct Case {
    std::vector<std::string> args;
    std::string out;  // a pattern
  };
  // The rows run in order on one server: "blog" exists only after the rename, and the delete comes
  // after the rows that use it. Each pattern must match the whole output, and "(.|\n)*" is used
  // because a plain dot stops at a line end.
  const Case cases[] = {
      {{"list"}, "ID +NAME +STATUS +CREATED\n" + id + " +running .*\n"},
      {{"show", id}, "ID: +" + id + "\n(.|\n)*"},
      {{"rename", id, "blog"}, "Instance renamed to \"blog\".\n(.|\n)*"},
      {{"deployments", "blog"}, "ID +STATUS +COMMIT +CREATED\n1 +live .*\n"},
      {{"logs", "blog"}, "(.|\n)*Received 5 files(.|\n)*"},
      {{"create"}, "Instance created: [0-9a-f]{8}\n(.|\n)*"},
      {{"delete", "blog"}, "Instance \"blog\" deleted.\n"},
      {{"whoami"},
       "Logged in to " + server.host + " as " + server.email + "\nToken from PLOVEX_KEY\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto run = cli.run(c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(cli.home / ".config/plovex/credentials.json"));

  // A key the service refuses is named as the culprit, for every command.
  cli.env["PLOVEX_KEY"] = "not-the-key";
  // The first pass has already deleted "blog", yet the refused key is still what must be reported,
  // not a missing instance.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto run = cli.run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("Error: ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nPLOVEX_KEY was refused by " + server.host + "\n")) << run.err;
  }
}

TEST(ScriptingE2E, StoredTokenGoesOnlyToItsOwnHost) {
  DevServer server;
  ScriptedServer other;
  // Any path without a script gets this body, so a request sent by mistake would be answered and
  // recorded.
  other.body = "[]";
  Cli cli;
  const std::string token = "stored-token-3b9f0c21";
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + token + R"("})");
  cli.home.write("site/a.txt", "hello");

  cli.env["PLOVEX_HOST"] = other.host();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list"}, {"whoami"}, {"show", "x"}, {"claim", "ct"}}) {
    SCOPED_TRACE(args[0]);
    auto run = cli.run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Not logged in to " + other.host() + ". Run: plovex-cli login --host " +
                           other.host() + "\n");
  }
  // The commands gave up before sending anything, so neither the token nor the request itself
  // reached the other host.
  EXPECT_TRUE(other.seen().empty());

  // A deploy aimed elsewhere goes out anonymously, and says so.
  other.body = R"({"url":"https://elsewhere/"})";
  // Deploying needs no sign-in, so unlike the commands above it goes ahead, only without the
  // token.
  auto deploy = cli.run({"deploy", cli.home / "site"});
  EXPECT_EQ(deploy.status, 0) << deploy.err;
  EXPECT_EQ(deploy.err, "Warning: not sending the stored token for " + server.host + " to " +
                            other.host() + "\n");
  auto seen = other.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v1/deploy");
  EXPECT_FALSE(seen[0].headers.contains("Authorization"));
  EXPECT_FALSE(e2e::mentions(deploy, token));

  // PLOVEX_HOST naming the stored host, or a key for the other host, works.
  cli.env["PLOVEX_HOST"] = server.host;
  auto list = cli.run({"list"});
  EXPECT_EQ(list.status, 1);  // the dev server does not know this token
  // A complaint about the token, where the other host got "Not logged in", shows that the stored
  // token was sent to its own host.
  EXPECT_EQ(list.err,
            "Error: failed to list instances: invalid API key or token\n"
            "Your sign-in is no longer valid. Run: plovex-cli login --host " +
                server.host + "\n");
  cli.env["PLOVEX_HOST"] = other.host();
  cli.env["PLOVEX_KEY"] = "other-key";
  other.body = "[]";
  auto keyed = cli.run({"list"});
  EXPECT_EQ(keyed.status, 0) << keyed.err;
  EXPECT_EQ(keyed.out, "No instances found.\n");
  // The earlier deploy is still on record, so the newest request is the one to look at. It carries
  // the environment's key and not the stored token.
  EXPECT_EQ(other.seen().back().headers.find("Authorization")->second, "Bearer other-key");
}

TEST(ScriptingE2E, WhoamiFromTheFileAndFromTheEnvironment) {
  DevServer server;
  Cli cli;
  auto none = cli.run({"whoami"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "Not logged in. Run: plovex-cli login\n");

  // The dev server takes its API key as a stored token too, so no login is needed here.
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + server.apiKey + R"("})");
  std::string path = cli.home / ".config/plovex/credentials.json";
  auto fromFile = cli.run({"whoami"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out,
            "Logged in to " + server.host + " as " + server.email + "\nToken from " + path + "\n");
  EXPECT_EQ(document(cli.run({"whoami", "--json"})),
            Json({{"host", server.host}, {"email", server.email}, {"source", path}}));

  // The key wins over the file, and the file's host plays no part then.
  cli.env["PLOVEX_KEY"] = server.apiKey;
  cli.env["PLOVEX_HOST"] = server.host;
  // Key and host equal those in the file, so the last line of the output is what tells which
  // source was used.
  auto fromEnv = cli.run({"whoami"});
  EXPECT_EQ(fromEnv.status, 0) << fromEnv.err;
  EXPECT_EQ(fromEnv.out,
            "Logged in to " + server.host + " as " + server.email + "\nToken from PLOVEX_KEY\n");
}

TEST(ScriptingE2E, ClaimAnAnonymousDeploy) {
  DevServer server;
  Cli cli;
  auto anonymous = cli.run({"deploy", "--host", server.host, siteDir()});
  ASSERT_EQ(anonymous.status, 0) << anonymous.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(anonymous.out, m, std::regex("http://([0-9a-f]{8})\\.localhost:")));
  // The ID is copied out now because the next search overwrites m.
  std::string id = m[1];
  ASSERT_TRUE(
      std::regex_search(anonymous.out, m, std::regex(R"re("claim_token": "([0-9a-f]+)")re")));
  std::string claimToken = m[1];

  cli.env["PLOVEX_HOST"] = server.host;
  // The refused attempt comes first on purpose: the same claim token must still work afterwards,
  // so a bad key doesn't use it up.
  cli.env["PLOVEX_KEY"] = "not-the-key";
  auto refused = cli.run({"claim", claimToken});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "Error: invalid API key or token\nPLOVEX_KEY was refused by " + server.host + "\n");

  cli.env["PLOVEX_KEY"] = server.apiKey;
  auto claimed = cli.run({"claim", claimToken});
  EXPECT_EQ(claimed.status, 0) << claimed.err;
  EXPECT_EQ(claimed.out, "Instance claimed: " + id + "\nURL: http://" + id +
                             ".localhost:" + portOf(server.host) + "/\n");
  auto list = cli.run({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_TRUE(std::regex_search(list.out, std::regex("\n" + id + " +running")));

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string err;
  };
  // The first row depends on the successful claim above, which used up the token. A spent token
  // and an unknown one get the same message.
  const Case failures[] = {
      {"used twice", {"claim", claimToken}, "Error: claim token not found or already used\n"},
      {"unknown token", {"claim", "0123abcd"}, "Error: claim token not found or already used\n"},
      {"no token", {"claim"}, "Error: usage: plovex-cli claim <claim-token>\n"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    auto run = cli.run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }

  // The JSON form, for a second anonymous deploy.
  cli.env.erase("PLOVEX_KEY");
  // PLOVEX_HOST is still set, so this deploy needs no --host; without a key it is anonymous again.
  Json second = document(cli.run({"deploy", "--json", siteDir()}), siteWarnings);
  ASSERT_TRUE(second.at("claim_token").is_string());
  cli.env["PLOVEX_KEY"] = server.apiKey;
  Json claimedJson = document(cli.run({"claim", "--json", second.at("claim_token")}));
  std::string secondId =
      claimedJson.at("instance").at("instance_id").get<std::string>().substr(0, 8);
  EXPECT_EQ(claimedJson.at("url"), second.at("url"));
  EXPECT_EQ(claimedJson.at("git_url"), "git@git." + server.host + ":" + secondId + ".git");
  // Both claimed sites belong to the same user, so it doesn't matter which of them the service
  // lists first.
  EXPECT_EQ(claimedJson.at("instance").at("user_id"),
            serviceReply(server, "/api/v1/instances")[0].at("user_id"));
}

}  // namespace
