// Deploys through the built program with a .plovexignore at the top of the
// deployed directory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ScriptedServer;
using e2e::sentNames;

const std::string kKey = "key-e2e-ignore-7b2d90";

// Lays out one entry for each rule under test: a page that is sent, a file and a folder for
// patterns to match, a file inside that folder to try to bring back, and a .env whose value is
// easy to search for in a request.
void writeSite(const Cli& cli, const std::string& patterns) {
  cli.home.write("site/index.html", "<h1>hi</h1>");
  cli.home.write("site/debug.log", "noise");
  cli.home.write("site/drafts/next.html", "soon");
  cli.home.write("site/drafts/keep.html", "kept?");
  cli.home.write("site/.env", "API_KEY=do-not-publish");
  cli.home.write("site/.plovexignore", patterns);
}

TEST(DeployIgnoreE2E, LeavesOutWhatTheFileNamesAndSaysSo) {
  ScriptedServer service;
  service.body = R"({"url":"https://done/"})";
  Cli cli;
  // Neither exception has an effect: keep.html stays out because its whole folder is ignored, and
  // .env is left out whatever the patterns say. The folder counts as one entry, so the total is 2,
  // and .env is not part of it.
  writeSite(cli, "*.log\ndrafts/\n!drafts/keep.html\n!.env\n");

  auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home / "site"});
  ASSERT_EQ(deploy.status, 0) << deploy.err;
  EXPECT_EQ(deploy.err, "Left out 2 ignored entries (.plovexignore): debug.log, drafts\n");
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(sentNames(seen[0]), (std::vector<std::string>{"index.html"}));
  EXPECT_EQ(seen[0].body.find("do-not-publish"), std::string::npos);
}

TEST(DeployIgnoreE2E, DryRunShowsTheDecidingLineInTextAndJson) {
  Cli cli;
  // Comments and blank lines count towards the reported position, so *.log is 2 and drafts/ is 4.
  writeSite(cli, "# noise\n*.log\n\ndrafts/\n");

  auto text = cli.run({"deploy", "--dry-run", cli.home / "site"});
  ASSERT_EQ(text.status, 0) << text.err;
  // Left-out entries show a dash instead of a size. The 11 bytes are the length of "<h1>hi</h1>".
  EXPECT_EQ(text.out,
            "          -  .env  (left out: skipped name)\n"
            "          -  .plovexignore  (left out: hidden)\n"
            "          -  debug.log  (left out: ignored (.plovexignore:2))\n"
            "          -  drafts/  (left out: ignored (.plovexignore:4))\n"
            "         11  index.html\n"
            "1 file (at most 100), 11 bytes in all (at most 5 MiB) would be sent\n");

  auto json = cli.run({"deploy", "--dry-run", "--json", cli.home / "site"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::pair<std::string, std::string>> reasons;
  const auto listing = nlohmann::json::parse(json.out);
  for (const auto& entry : listing["entries"]) {
    // A null left_out marks an entry that would be sent, here index.html, so only the excluded
    // ones are collected.
    if (entry["left_out"].is_null()) continue;
    reasons.emplace_back(entry["name"], entry["left_out"]);
  }
  // The JSON names the folder without the trailing slash that the text listing adds.
  EXPECT_EQ(reasons, (std::vector<std::pair<std::string, std::string>>{
                         {".env", "skipped name"},
                         {".plovexignore", "hidden"},
                         {"debug.log", "ignored (.plovexignore:2)"},
                         {"drafts", "ignored (.plovexignore:4)"}}));
}

TEST(DeployIgnoreE2E, AMalformedPatternSendsNothing) {
  ScriptedServer service;
  Cli cli;
  // [Dd] is a complete class; the last bracket opens one that never closes. The valid first
  // pattern does not save the deploy.
  writeSite(cli, "*.log\n[Dd]rafts/[\n");

  auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home / "site"});
  EXPECT_EQ(deploy.status, 1);
  EXPECT_EQ(deploy.err, "Error: collecting files: " + (cli.home / "site") +
                            "/.plovexignore:2: pattern \"[Dd]rafts/[\" has a \"[\" that is "
                            "never closed\n");
  // The patterns are read before the Deploying line is printed, so stdout stays empty.
  EXPECT_EQ(deploy.out, "");
  EXPECT_TRUE(service.seen().empty());
}

}  // namespace
