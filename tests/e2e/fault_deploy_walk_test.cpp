// Deploying directories that hold things a walk can trip over: FIFOs, links
// out of the tree, huge sparse files, unreadable directories, many files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ScriptedServer;

const std::string kKey = "key-e2e-walk-61d0c3f9a2";

std::vector<std::string> sentNames(const ScriptedServer::Seen& seen) {
  std::vector<std::string> names;
  const auto body = nlohmann::json::parse(seen.body);
  for (const auto& file : body["files"]) {
    names.push_back(file["name"].get<std::string>());
  }
  return names;
}

std::string numbered(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "f%05d.txt", i);
  return name;
}

TEST(FaultDeployWalkE2E, TroublesomeEntriesAreLeftOutAndTheRunFinishes) {
  struct Case {
    std::string name;
    // Fills the home; the deployed directory is "site" in it.
    std::function<void(const testing_support::TempDir& home)> setup;
    std::string warnings;
    std::vector<std::string> sent;
  };
  std::vector<std::string> firstHundred = {"a.txt"};
  for (int i = 0; i < 99; ++i) firstHundred.push_back(numbered(i));
  const Case cases[] = {
      {"a FIFO is no file",
       [](const auto& home) { ::mkfifo((home / "site/b.pipe").c_str(), 0644); },
       "",
       {"a.txt"}},
      {"a link out of the tree",
       [](const auto& home) {
         home.write("outside.txt", "not for the world");
         ::symlink("../outside.txt", (home / "site/b.txt").c_str());
       },
       "Warning: skipping b.txt: link points outside the deployed directory\n",
       {"a.txt"}},
      {"a sparse 10 GiB file that starts as text",
       [](const auto& home) {
         std::string path = home.write("site/b.txt", std::string(512, 't'));
         ::truncate(path.c_str(), off_t{10} << 30);
       },
       "Warning: total size exceeds 5MB, stopping\n",
       {"a.txt"}},
      {"10,000 files",
       [](const auto& home) {
         for (int i = 0; i < 10000; ++i) home.write("site/" + numbered(i), "x");
       },
       "Warning: more than 100 files, stopping at 100\n", firstHundred},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer service;
    service.body = R"({"url":"https://done/"})";
    Cli cli;
    cli.home.write("site/a.txt", "hello");
    c.setup(cli.home);

    auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home / "site"});
    EXPECT_EQ(deploy.status, 0) << deploy.err;
    EXPECT_EQ(deploy.err, c.warnings);
    EXPECT_EQ(deploy.out, "Deploying " + std::to_string(c.sent.size()) + " files to " +
                              service.host() + "...\nDeployed! Site live at: https://done/\n");
    auto seen = service.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(sentNames(seen[0]), c.sent);
    // Nothing large was read into memory.
    EXPECT_LT(deploy.peakRssKiB, e2e::smallRunPeakKiB) << "peak RSS in KiB";
    EXPECT_FALSE(e2e::mentions(deploy, kKey));
  }
}

// Run as an unprivileged user, since root may read any directory.
TEST(FaultDeployWalkE2E, UnreadableDirectoryFailsTheWalk) {
  Cli cli;
  cli.wrapper = e2e::unprivileged();
  cli.home.write("site/a.txt", "hello");
  cli.home.write("site/locked/b.txt", "hidden");
  ::chmod(cli.home.path().c_str(), 0755);
  ::chmod((cli.home / "site").c_str(), 0755);
  ::chmod((cli.home / "site/a.txt").c_str(), 0644);
  ::chmod((cli.home / "site/locked").c_str(), 0);

  // Nothing listens on port 1; the walk must fail before any request.
  auto deploy = cli.run({"deploy", "--key", kKey, "--host", "127.0.0.1:1", cli.home / "site"});
  EXPECT_EQ(deploy.status, 1);
  EXPECT_EQ(deploy.out, "");
  EXPECT_EQ(deploy.err, "Error: collecting files: open " + (cli.home / "site/locked") +
                            ": Permission denied\n");
}

}  // namespace
