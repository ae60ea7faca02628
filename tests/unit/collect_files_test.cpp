#include "cli/collect_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/as_nobody.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

struct Walk {
  std::vector<std::string> names;
  std::string warnings;
  std::string error;
};

Walk walk(const std::string& dir) {
  base::StringOutput warnings;
  auto files = cli::collectFiles(dir, warnings);
  Walk w;
  w.warnings = warnings.str();
  if (!files) {
    w.error = files.error().message();
    return w;
  }
  for (const auto& f : *files) w.names.push_back(f.Name);
  return w;
}

TEST(CollectFiles, WalksDepthFirstInByteOrder) {
  TempDir d;
  d.write("B.txt", "b");
  d.write("a/x.txt", "x");
  d.write("a.txt", "a");
  d.write("a/b/c.txt", "c");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (std::vector<std::string>{"B.txt", "a/b/c.txt", "a/x.txt", "a.txt"}));
  EXPECT_EQ(w.warnings, "");
  EXPECT_EQ(w.error, "");
}

TEST(CollectFiles, SkipsByNameDirectoryAndContent) {
  TempDir d;
  for (std::string kept : {".envrc", "env", ".ENV", "x.PYC", "empty", "sub/.git"}) {
    d.write(kept, kept == "empty" ? "" : "text");
  }
  for (std::string skipped : {".env", ".env.local", ".DS_Store", "x.pyc", ".git/config",
                              "deep/node_modules/m.js", "__pycache__/c.txt"}) {
    d.write(skipped, "text");
  }
  d.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  d.write("utf16.txt", std::string("h\0i\0", 4));
  d.write("late-zero.txt", std::string(512, 'a') + std::string(1, '\0'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (std::vector<std::string>{".ENV", ".envrc", "empty", "env", "late-zero.txt",
                                               "sub/.git", "x.PYC"}));
  EXPECT_EQ(w.warnings, "");
}

TEST(CollectFiles, ContentIsKeptByteForByte) {
  TempDir d;
  d.write("a.txt", "line\r\nünïcode\n");
  base::StringOutput warnings;
  auto files = cli::collectFiles(d.path(), warnings);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Content, "line\r\nünïcode\n");
}

TEST(CollectFiles, SkippedRootCollectsNothing) {
  TempDir d;
  d.write("node_modules/a.txt", "a");
  d.write(".git/a.txt", "a");
  EXPECT_TRUE(walk(d / "node_modules").names.empty());
  EXPECT_TRUE(walk(d / ".git/").names.empty());
}

TEST(CollectFiles, LeavesOutSpecialFilesAndNonUtf8) {
  TempDir d;
  d.write("a.txt", "a");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  d.write("latin1.txt", "caf\xe9");
  d.write(std::string("bad\xff", 4) + "name.txt", "fine");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(w.warnings, std::string("Warning: skipping bad\xffname.txt: not UTF-8 text\n") +
                            "Warning: skipping latin1.txt: not UTF-8 text\n");
}

TEST(CollectFiles, FollowsLinksInsideOnly) {
  TempDir outside;
  outside.write("secret.txt", "secret");
  TempDir d;
  d.write("real/page.txt", "page");
  std::filesystem::create_symlink("real/page.txt", d / "inside-link.txt");
  std::filesystem::create_symlink(outside / "secret.txt", d / "outside-link.txt");
  std::filesystem::create_symlink("missing", d / "dangling");
  std::filesystem::create_symlink("real", d / "dir-link");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (std::vector<std::string>{"inside-link.txt", "real/page.txt"}));
  EXPECT_EQ(w.warnings,
            "Warning: skipping outside-link.txt: link points outside the deployed directory\n");

  // A directory argument that is itself a link is walked.
  std::filesystem::create_symlink(d / "real", outside / "site-link");
  EXPECT_EQ(walk(outside / "site-link").names, (std::vector<std::string>{"page.txt"}));
}

TEST(CollectFiles, StopsAtOneHundredFiles) {
  for (int count : {100, 150}) {
    SCOPED_TRACE(count);
    TempDir d;
    for (int i = 0; i < count; ++i) d.write("f" + std::to_string(1000 + i), "x");
    Walk w = walk(d.path());
    ASSERT_EQ(w.names.size(), 100u);
    EXPECT_EQ(w.names.back(), "f1099");
    EXPECT_EQ(w.warnings, "Warning: more than 100 files, stopping at 100\n");
  }
}

TEST(CollectFiles, SizeLimitCountsExactBytes) {
  TempDir d;
  d.write("a", std::string(cli::maxTotalSz - 10, 'a'));
  d.write("b", std::string(10, 'b'));
  Walk exact = walk(d.path());
  EXPECT_EQ(exact.names.size(), 2u);
  EXPECT_EQ(exact.warnings, "");

  d.write("c", "c");
  d.write("d", "d");
  Walk over = walk(d.path());
  EXPECT_EQ(over.names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(over.warnings, "Warning: total size exceeds 5MB, stopping\n");
}

TEST(CollectFiles, SizeWarningWinsOverCountOnTheHundredthFile) {
  TempDir d;
  for (int i = 0; i < 99; ++i) d.write("f" + std::to_string(1000 + i), "x");
  d.write("g", std::string(cli::maxTotalSz, 'g'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.names.size(), 99u);
  EXPECT_EQ(w.warnings, "Warning: total size exceeds 5MB, stopping\n");
}

TEST(CollectFiles, HugeFileIsJudgedBySizeWithoutReading) {
  TempDir d;
  std::string path = d.write("huge.txt", std::string(512, 'a'));
  // Sparse: 10 GiB on paper, nothing on disk; reading it would take minutes.
  std::filesystem::resize_file(path, 10ull << 30);
  Walk w = walk(d.path());
  EXPECT_TRUE(w.names.empty());
  EXPECT_EQ(w.warnings, "Warning: total size exceeds 5MB, stopping\n");
}

TEST(CollectFiles, UnreadableDirectoryIsAnError) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("a.txt", "a");
  d.write("locked/b.txt", "b");
  ::chmod((d / "locked").c_str(), 0);
  std::string result = testing_support::runUnprivileged([&] { return walk(d.path()).error; });
  EXPECT_EQ(result, "open " + (d / "locked") + ": Permission denied");
}

TEST(CollectFiles, UnreadableFileIsLeftOut) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("a.txt", "a");
  std::string locked = d.write("locked.txt", "b");
  ::chmod(locked.c_str(), 0);
  std::string result = testing_support::runUnprivileged([&] {
    Walk w = walk(d.path());
    std::string names;
    for (const auto& n : w.names) names += n + ";";
    return names + w.error;
  });
  EXPECT_EQ(result, "a.txt;");
}

}  // namespace
