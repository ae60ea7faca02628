// Deploying directories that hold things a walk can trip over: FIFOs, links
// out of the tree, huge sparse files, unreadable directories, many files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ScriptedServer;
using e2e::sentNames;

// Every deploy here passes this through --key together with --host, so no run depends on a stored
// sign-in. The first test also checks that the key doesn't turn up in what the client prints.
const std::string kKey = "key-e2e-walk-61d0c3f9a2";

// Pads to five digits, so 7 becomes f00007.txt and the names for 0 to 9999 all have the same
// length and sort in numeric order.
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
    // Everything expected on stderr, compared as a whole, so an extra message fails the case as
    // surely as a missing one.
    std::string warnings;
    // Names expected in the request, in this order. The size also gives the count in the progress
    // line: one name means "Deploying 1 files to".
    std::vector<std::string> sent;
  };
  // A FIFO with no writer blocks a plain open for reading, so a walk that opened b.pipe would hang
  // rather than fail.
  const Case cases[] = {
      {"a FIFO is no file",
       [](const auto& home) { ::mkfifo((home / "site/b.pipe").c_str(), 0644); },
       "Left out 1 entry that is not a regular file: b.pipe\n",
       {"a.txt"}},
      {"a link out of the tree",
       [](const auto& home) {
         // Lies in the home, one level above site, which is where the relative target
         // "../outside.txt" leads from site/b.txt.
         home.write("outside.txt", "not for the world");
         EXPECT_EQ(::symlink("../outside.txt", (home / "site/b.txt").c_str()), 0);
       },
       "Warning: skipping b.txt: link points outside the deployed directory\n",
       {"a.txt"}},
      {"a sparse 10 GiB file that starts as text",
       [](const auto& home) {
         // The real text at the start means that a look at the first bytes alone would not rule
         // the file out; its size has to.
         std::string path = home.write("site/b.txt", std::string(512, 't'));
         // Extends the file without writing data: 10 << 30 is 10,737,418,240 bytes, too many for a
         // 32-bit int, hence the off_t operand.
         EXPECT_EQ(::truncate(path.c_str(), off_t{10} << 30), 0);
         // Sorts after b.txt, and its place in the expected names shows that a skipped file
         // doesn't end the walk.
         home.write("site/c.txt", "after");
       },
       "Warning: skipping b.txt: larger than 5 MiB\n",
       {"a.txt", "c.txt"}},
      {"links that lead to hidden and skipped entries",
       [](const auto& home) {
         home.write("site/.ssh/id_rsa", "key");
         home.write("site/.env", "TOKEN=1");
         home.write("site/.git/config", "[credential]");
         // The link's own name is harmless; it is left out for what it points to, and is reported
         // as hidden beside .ssh.
         EXPECT_EQ(::symlink(".ssh/id_rsa", (home / "site/notes").c_str()), 0);
         // This link and the next are left out without a message, as are .env and .git themselves:
         // the expected text names just .ssh and notes.
         EXPECT_EQ(::symlink(".env", (home / "site/env.txt").c_str()), 0);
         EXPECT_EQ(::symlink(".git/config", (home / "site/gitconfig.txt").c_str()), 0);
       },
       "Left out 2 hidden entries: .ssh, notes\n",
       {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and home for each case, so that neither requests nor files carry over and one
    // request is the right count.
    ScriptedServer service;
    service.body = R"({"url":"https://done/"})";
    Cli cli;
    // Written before setup runs because it also creates site, and mkfifo and symlink don't make
    // missing parent directories.
    cli.home.write("site/a.txt", "hello");
    c.setup(cli.home);

    auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home / "site"});
    EXPECT_EQ(deploy.status, 0) << deploy.err;
    EXPECT_EQ(deploy.err, c.warnings);
    EXPECT_EQ(deploy.out, "Deploying " + std::to_string(c.sent.size()) + " files to " +
                              service.host() + "...\nDeployed! Site live at: https://done/\n");
    auto seen = service.seen();
    // Has to stop the test on a mismatch, since seen[0] below would be out of range on an empty
    // list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(sentNames(seen[0]), c.sent);
    // Nothing large was read into memory.
    EXPECT_LT(deploy.peakRssKiB, e2e::smallRunPeakKiB) << "peak RSS in KiB";
    EXPECT_FALSE(e2e::mentions(deploy, kKey));
  }
}

// What a deploy of a home directory sends: the pages, never the keys and the
// sign-in that live beside them.
TEST(FaultDeployWalkE2E, HomeDirectoryKeepsItsSecrets) {
  ScriptedServer service;
  service.body = R"({"url":"https://done/"})";
  Cli cli;
  // The same text goes into the SSH key, the stored token and the shell history, so one search of
  // the body covers all three.
  const std::string secret = "PRIVATE-KEY-3f9a1c";
  cli.home.write(".ssh/id_ed25519", secret);
  cli.home.write(".ssh/config", "Host *");
  cli.storeCredentials(R"({"host":"h","token":")" + secret + R"("})");
  cli.home.write(".bash_history", "export TOKEN=" + secret);
  cli.home.write("public/index.html", "<h1>home</h1>");
  cli.home.write("notes.txt", "notes");

  // Without --yes the client refuses to deploy the home directory, as
  // TheHomeDirectoryIsRefusedFromAScript shows.
  auto deploy =
      cli.run({"deploy", "--yes", "--key", kKey, "--host", service.host(), cli.home.path()});
  ASSERT_EQ(deploy.status, 0) << deploy.err;
  // Counts top-level entries, not files: .ssh holds two files but is one of the three. The .config
  // entry comes from the stored sign-in.
  EXPECT_EQ(deploy.err, "Left out 3 hidden entries: .bash_history, .config, .ssh\n");
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(sentNames(seen[0]), (std::vector<std::string>{"notes.txt", "public/index.html"}));
  EXPECT_EQ(seen[0].body.find(secret), std::string::npos);
}

// A local process swaps entries while deploys walk the tree: a file with a
// link to a file outside, a directory with a link to a directory outside.
// Whatever the timing, nothing from outside may be sent.
TEST(FaultDeployWalkE2E, SwappingEntriesNeverLeaksOutsideContent) {
  testing_support::TempDir top;
  const std::string secret = "OUTSIDE-CONTENT-8d41e7";
  // Both outside files hold the same text, so one search finds a leak through either the file link
  // or the directory link.
  top.write("outside/secret.txt", secret);
  top.write("outside/dir/page.txt", secret);
  top.write("site/a.txt", "always");
  top.write("site/file.txt", "inside file");
  top.write("site/dir/page.txt", "inside dir");
  // Both links must exist before the racer starts, because RENAME_EXCHANGE fails unless both names
  // are there.
  ASSERT_EQ(::symlink((top / "outside/secret.txt").c_str(), (top / "site/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink((top / "outside/dir").c_str(), (top / "site/dirlink").c_str()), 0);

  // The racer is a process of its own; it counts its swaps in shared memory.
  auto* swaps = static_cast<std::atomic<long>*>(::mmap(nullptr, sizeof(std::atomic<long>),
                                                       PROT_READ | PROT_WRITE,
                                                       MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  // mmap reports failure with MAP_FAILED, not with a null pointer.
  ASSERT_NE(swaps, MAP_FAILED);
  // Constructed before the fork, so that parent and child work on one live counter in the shared
  // mapping.
  new (swaps) std::atomic<long>(0);
  const std::string file = top / "site/file.txt", link = top / "site/link.txt";
  const std::string dir = top / "site/dir", dirLink = top / "site/dirlink";
  // From here to the kill below nothing may return early, as an ASSERT_ macro would: the child
  // loops until it is killed.
  pid_t racer = ::fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    for (;;) {
      // The exchange is atomic, so file.txt exists at every moment, as the file or as the link. A
      // walk may meet either, but not a missing name, which is why no deploy is expected to fail.
      if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) {
        swaps->fetch_add(1);
      }
      if (::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, dirLink.c_str(), RENAME_EXCHANGE) == 0) {
        swaps->fetch_add(1);
      }
    }
  }

  ScriptedServer service;
  service.body = R"({"url":"https://done/"})";
  Cli cli;
  int runs = 0, leaks = 0, failures = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Stops at 200 deploys or after 60 seconds, whichever comes first, so later checks compare with
  // runs and not with 200.
  for (; runs < 200 && std::chrono::steady_clock::now() < until; ++runs) {
    auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), top / "site"});
    // Counted and not asserted here, so that the loop always goes on to the code that stops the
    // racer.
    if (deploy.status != 0) ++failures;
  }
  ::kill(racer, SIGKILL);
  ::waitpid(racer, nullptr, 0);
  // Read once the racer has been reaped, so the count is final, and before the mapping goes away.
  long swapped = swaps->load();
  ::munmap(swaps, sizeof(std::atomic<long>));

  for (const auto& seen : service.seen()) {
    if (seen.body.find(secret) != std::string::npos) ++leaks;
  }
  // Without a single swap the race never took place and finding no leaks would prove nothing.
  EXPECT_GT(swapped, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(static_cast<int>(service.seen().size()), runs);
  EXPECT_EQ(leaks, 0) << "of " << runs << " deploys";
}

// 10,000 files: all are counted, none is sent, and the body is never built
// beyond the limits.
TEST(FaultDeployWalkE2E, OverTheFileLimitNothingIsSent) {
  // No reply body is set, since no request is expected to arrive.
  ScriptedServer service;
  Cli cli;
  for (int i = 0; i < 10000; ++i) cli.home.write("site/" + numbered(i), "x");
  std::string dir = cli.home / "site";
  auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), dir});
  EXPECT_EQ(deploy.status, 1);
  // Empty because the refusal comes before the "Deploying ..." line is printed.
  EXPECT_EQ(deploy.out, "");
  EXPECT_EQ(deploy.err, "Error: " + dir +
                            " is over the limits: 10000 files (at most 100); nothing was deployed\n"
                            "Run \"plovex-cli deploy --dry-run " +
                            dir + "\" to see every file, and leave files out with " + dir +
                            "/.plovexignore\n");
  EXPECT_TRUE(service.seen().empty());
  EXPECT_LT(deploy.peakRssKiB, e2e::smallRunPeakKiB) << "peak RSS in KiB";
}

// The home directory is deployed only when that is meant: refused from a
// script, asked at a terminal.
TEST(FaultDeployWalkE2E, TheHomeDirectoryIsRefusedFromAScript) {
  ScriptedServer service;
  Cli cli;
  // An ordinary visible file, the kind HomeDirectoryKeepsItsSecrets sees sent, so the refusal is
  // not for want of anything to deploy.
  cli.home.write("notes.txt", "notes");
  auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home.path()});
  EXPECT_EQ(deploy.status, 1);
  EXPECT_EQ(deploy.err, "Error: " + cli.home.path() +
                            " is your home directory; deploy a site's own folder, or pass --yes\n");
  EXPECT_TRUE(service.seen().empty());
}

// Run as an unprivileged user, since root may read any directory.
TEST(FaultDeployWalkE2E, AnUnreadableDirectoryIsLeftOutAndSaid) {
  ScriptedServer service;
  service.body = R"({"url":"https://done/"})";
  Cli cli;
  // The modes set below let users other than the owner reach a.txt, while mode 0 shuts locked to
  // all but root. They come after the writes, since b.txt has to be created inside locked first.
  cli.wrapper = e2e::unprivileged();
  cli.home.write("site/a.txt", "hello");
  cli.home.write("site/locked/b.txt", "hidden");
  ::chmod(cli.home.path().c_str(), 0755);
  ::chmod((cli.home / "site").c_str(), 0755);
  ::chmod((cli.home / "site/a.txt").c_str(), 0644);
  ::chmod((cli.home / "site/locked").c_str(), 0);

  auto deploy = cli.run({"deploy", "--key", kKey, "--host", service.host(), cli.home / "site"});
  EXPECT_EQ(deploy.status, 0) << deploy.err;
  EXPECT_EQ(deploy.err, "Left out 1 unreadable directory: locked\n");
  auto seen = service.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(sentNames(seen[0]), (std::vector<std::string>{"a.txt"}));
}

}  // namespace
