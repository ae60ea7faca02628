#include "cli/collect_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/json.h"
#include "cli/deploy_request.h"
#include "support/as_nobody.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Keeps what the walk hands over, checking that it follows the protocol.
class RecordingSink final : public cli::FileSink {
 public:
  struct File {
    std::string name;
    std::string content;
  };
  void begin(std::string_view name) override {
    EXPECT_FALSE(open_) << "begun twice";
    open_ = true;
    current_ = File{std::string(name), ""};
  }
  void append(std::string_view piece) override {
    EXPECT_TRUE(open_);
    current_.content += piece;
  }
  void keep() override {
    EXPECT_TRUE(open_);
    open_ = false;
    files.push_back(std::move(current_));
  }
  void drop() override { open_ = false; }
  std::vector<File> files;

 private:
  bool open_ = false;
  File current_;
};

struct Walk {
  std::vector<std::string> names;  // sent
  std::string warnings;            // as a deploy writes them
  std::string listing;             // as a dry run prints it
  std::string error;
};

Walk walk(const std::string& dir) {
  RecordingSink sink;
  auto report = cli::collectFiles(dir, sink);
  Walk w;
  if (!report) {
    w.error = report.error().message();
    return w;
  }
  base::StringOutput warnings;
  cli::writeWalkWarnings(*report, warnings);
  w.warnings = warnings.str();
  w.listing = cli::formatWalkListing(*report);
  for (const auto& f : sink.files) w.names.push_back(f.name);
  EXPECT_EQ(report->fileCount, sink.files.size());
  return w;
}

using Names = std::vector<std::string>;

TEST(CollectFiles, WalksDepthFirstInByteOrder) {
  TempDir d;
  d.write("B.txt", "b");
  d.write("a/x.txt", "x");
  d.write("a.txt", "a");
  d.write("a/b/c.txt", "c");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (Names{"B.txt", "a/b/c.txt", "a/x.txt", "a.txt"}));
  EXPECT_EQ(w.warnings, "");
  EXPECT_EQ(w.error, "");
}

TEST(CollectFiles, SkipsByNameDirectoryAndContent) {
  TempDir d;
  for (std::string kept : {"env", "x.PYC", "empty", "sub/dir.pyc/a.txt"}) {
    d.write(kept, kept == "empty" ? "" : "text");
  }
  // Left out by the fixed rules, and so not reported.
  for (std::string skipped : {".env", ".env.local", ".DS_Store", "x.pyc", ".git/config", "sub/.git",
                              "deep/node_modules/m.js", "__pycache__/c.txt"}) {
    d.write(skipped, "text");
  }
  d.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  d.write("utf16.txt", std::string("h\0i\0", 4));
  d.write("late-zero.txt", std::string(512, 'a') + std::string(1, '\0'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (Names{"empty", "env", "late-zero.txt", "sub/dir.pyc/a.txt", "x.PYC"}));
  EXPECT_EQ(w.warnings,
            "Left out 2 binary files (only text files are deployed): image.png, utf16.txt\n");
}

TEST(CollectFiles, HiddenEntriesAreLeftOut) {
  struct Case {
    std::string name;
    std::vector<std::string> files;  // each holds "text"
    std::string root;                // what is deployed, relative to the fixture
    Names sent;
    std::string warnings;
  };
  const Case cases[] = {
      {"a hidden directory is one entry",
       {".ssh/id_ed25519", ".ssh/config", "index.html"},
       "",
       {"index.html"},
       "Left out 1 hidden entry: .ssh\n"},
      {".well-known is published, what is hidden inside it is not",
       {".well-known/security.txt", ".well-known/.secret", "a.txt"},
       "",
       {".well-known/security.txt", "a.txt"},
       "Left out 1 hidden entry: .well-known/.secret\n"},
      {"a file named .well-known is hidden",
       {"x/.well-known", "a.txt"},
       "",
       {"a.txt"},
       "Left out 1 hidden entry: x/.well-known\n"},
      {"hidden files at any depth",
       {".gitignore", "docs/.cache/x", "docs/.npmrc", "docs/a.txt"},
       "",
       {"docs/a.txt"},
       "Left out 3 hidden entries: .gitignore, docs/.cache, docs/.npmrc\n"},
      {"the root is never judged",
       {".site/a.txt", ".site/.b"},
       ".site",
       {"a.txt"},
       "Left out 1 hidden entry: .b\n"},
      {"a root reached through a dot", {"site/a.txt"}, "site/.", {"a.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    for (const std::string& file : c.files) d.write(file, "text");
    Walk w = walk(c.root.empty() ? d.path() : d / c.root);
    EXPECT_EQ(w.names, c.sent);
    EXPECT_EQ(w.warnings, c.warnings);
  }
}

TEST(CollectFiles, DeployingTheCurrentDirectory) {
  TempDir d;
  d.write("a.txt", "a");
  d.write(".hidden", "h");
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(d.path());
  Walk w = walk(".");
  std::filesystem::current_path(previous);
  EXPECT_EQ(w.names, (Names{"a.txt"}));
  EXPECT_EQ(w.warnings, "Left out 1 hidden entry: .hidden\n");
}

TEST(CollectFiles, SummaryLinesCountAndNameUpToFive) {
  struct Case {
    std::vector<std::string> binaries;
    std::vector<std::string> hidden;
    std::string warnings;
  };
  const Case cases[] = {
      {{"a.bin"}, {}, "Left out 1 binary file (only text files are deployed): a.bin\n"},
      {{}, {".a", ".b", ".c", ".d", ".e"}, "Left out 5 hidden entries: .a, .b, .c, .d, .e\n"},
      {{"1.bin", "2.bin", "3.bin", "4.bin", "5.bin", "6.bin", "7.bin"},
       {".x"},
       "Left out 7 binary files (only text files are deployed): "
       "1.bin, 2.bin, 3.bin, 4.bin, 5.bin, and 2 more\n"
       "Left out 1 hidden entry: .x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings);
    TempDir d;
    d.write("page.txt", "text");
    for (const std::string& name : c.binaries) d.write(name, std::string("\0", 1));
    for (const std::string& name : c.hidden) d.write(name, "text");
    EXPECT_EQ(walk(d.path()).warnings, c.warnings);
  }
}

TEST(CollectFiles, ContentReachesTheBodyByteForByte) {
  TempDir d;
  // Long enough to be read in several pieces, with characters of every
  // length (and escapes) across the piece boundaries.
  std::string unit = "ab<\"\\\n\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8z";
  std::string big;
  while (big.size() < 300 * 1024) big += unit;
  d.write("big.txt", big);
  d.write("small.txt", "line\r\n\xc3\xbc");
  d.write("zero-late.txt", std::string(600, 'x') + std::string(1, '\0') + "y");

  RecordingSink recorded;
  ASSERT_TRUE(cli::collectFiles(d.path(), recorded));
  ASSERT_EQ(recorded.files.size(), 3u);
  EXPECT_EQ(recorded.files[0].content, big);

  cli::DeployBodyWriter writer;
  ASSERT_TRUE(cli::collectFiles(d.path(), writer));
  std::string expected = "{\"files\":[";
  for (const auto& file : recorded.files) {
    if (expected.back() != '[') expected += ',';
    expected += "{\"name\":";
    json::appendString(expected, file.name);
    expected += ",\"content\":";
    json::appendString(expected, file.content);
    expected += '}';
  }
  expected += "],\"site\":\"blog\"}";
  EXPECT_EQ(writer.finish("blog"), expected);
}

TEST(CollectFiles, DroppedFilesLeaveNoTraceInTheBody) {
  TempDir d;
  d.write("a.txt", "first");
  // Invalid UTF-8 far beyond the sniff: found only after much was written.
  d.write("b.txt", std::string(200 * 1024, 'b') + "\xff");
  d.write("c.txt", "<last>");
  cli::DeployBodyWriter writer;
  auto report = cli::collectFiles(d.path(), writer);
  ASSERT_TRUE(report);
  EXPECT_EQ(writer.finish(""), R"({"files":[{"name":"a.txt","content":"first"},)"
                               R"({"name":"c.txt","content":"\u003clast\u003e"}]})");
}

TEST(CollectFiles, LeavesOutSpecialFilesAndNonUtf8) {
  TempDir d;
  d.write("a.txt", "a");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  d.write("latin1.txt", "caf\xe9");
  d.write(std::string("bad\xff", 4) + "name.txt", "fine");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (Names{"a.txt"}));
  EXPECT_EQ(w.warnings, std::string("Warning: skipping bad\xffname.txt: not UTF-8 text\n") +
                            "Warning: skipping latin1.txt: not UTF-8 text\n"
                            "Left out 1 entry that is not a regular file: fifo\n");
}

TEST(CollectFiles, FollowsLinksInsideOnly) {
  TempDir outside;
  outside.write("secret.txt", "secret");
  outside.write("dir/secret.txt", "secret");
  TempDir d;
  d.write("real/page.txt", "page");
  std::filesystem::create_symlink("real/page.txt", d / "inside-link.txt");
  std::filesystem::create_symlink(outside / "secret.txt", d / "outside-link.txt");
  std::filesystem::create_symlink(outside / "dir", d / "outside-dir");
  std::filesystem::create_symlink("missing", d / "dangling");
  std::filesystem::create_symlink("real", d / "dir-link");
  std::filesystem::create_symlink("loop", d / "loop");
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (Names{"inside-link.txt", "real/page.txt"}));
  EXPECT_EQ(w.warnings,
            "Warning: skipping outside-dir: link points outside the deployed directory\n"
            "Warning: skipping outside-link.txt: link points outside the deployed directory\n"
            "Left out 3 entries that are not regular files: dangling, dir-link, loop\n");

  // A directory argument that is itself a link is walked.
  std::filesystem::create_symlink(d / "real", outside / "site-link");
  EXPECT_EQ(walk(outside / "site-link").names, (Names{"page.txt"}));
}

TEST(CollectFiles, FileLimitWarnsOnlyWhenAFurtherFileExists) {
  struct Case {
    int count;
    int binariesAfter;  // not eligible, so no reason to warn
    std::string warnings;
  };
  const Case cases[] = {
      {100, 0, ""},
      {100, 2, "Left out 2 binary files (only text files are deployed): g0, g1\n"},
      {101, 0, "Warning: more than 100 files, stopping at 100\n"},
      {150, 0, "Warning: more than 100 files, stopping at 100\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    TempDir d;
    for (int i = 0; i < c.count; ++i) d.write("f" + std::to_string(1000 + i), "x");
    for (int i = 0; i < c.binariesAfter; ++i)
      d.write("g" + std::to_string(i), std::string(1, '\0'));
    Walk w = walk(d.path());
    ASSERT_EQ(w.names.size(), 100u);
    EXPECT_EQ(w.names.back(), "f1099");
    EXPECT_EQ(w.warnings, c.warnings);
  }
}

TEST(CollectFiles, SizeLimitCountsExactBytes) {
  TempDir d;
  d.write("a", std::string(cli::maxTotalSize - 10, 'a'));
  d.write("b", std::string(10, 'b'));
  Walk exact = walk(d.path());
  EXPECT_EQ(exact.names.size(), 2u);
  EXPECT_EQ(exact.warnings, "");

  d.write("c", "c");
  d.write("d", "d");
  Walk over = walk(d.path());
  EXPECT_EQ(over.names, (Names{"a", "b"}));
  EXPECT_EQ(over.warnings, "Warning: total size exceeds 5MB, stopping\n");
}

TEST(CollectFiles, SizeWarningWinsOverCountOnTheHundredthFile) {
  TempDir d;
  for (int i = 0; i < 99; ++i) d.write("f" + std::to_string(1000 + i), "x");
  d.write("g", std::string(cli::maxTotalSize, 'g'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.names.size(), 99u);
  EXPECT_EQ(w.warnings, "Warning: total size exceeds 5MB, stopping\n");
}

TEST(CollectFiles, AFileTooLargeOnItsOwnIsSkippedAndTheWalkGoesOn) {
  TempDir d;
  d.write("a-big.txt", std::string(cli::maxTotalSize + 1, 'a'));
  std::string huge = d.write("b-huge.txt", std::string(512, 'a'));
  // Sparse: 10 GiB on paper, nothing on disk; reading it would take minutes.
  std::filesystem::resize_file(huge, 10ull << 30);
  d.write("c.html", "<p>");
  d.write("d-exact.txt", std::string(cli::maxTotalSize - 3, 'd'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.names, (Names{"c.html", "d-exact.txt"}));
  EXPECT_EQ(w.warnings,
            "Warning: skipping a-big.txt: larger than 5 MiB\n"
            "Warning: skipping b-huge.txt: larger than 5 MiB\n");
}

TEST(CollectFiles, DryRunListingByteForByte) {
  TempDir d;
  d.write("index.html", std::string(1234, 'i'));
  d.write("about/index.html", "<h1>About</h1>");
  d.write("images/logo.png", std::string("\x89PNG\0\0\0\0", 8));
  d.write(".github/workflows/ci.yml", "on: push");
  d.write(".env", "KEY=1");
  d.write("node_modules/m.js", "m");
  d.write("big.txt", std::string(cli::maxTotalSize + 1, 'b'));
  Walk w = walk(d.path());
  EXPECT_EQ(w.listing,
            "          -  .env  (left out: skipped name)\n"
            "          -  .github/  (left out: hidden)\n"
            "         14  about/index.html\n"
            "  5,242,881  big.txt  (left out: larger than 5 MiB)\n"
            "          8  images/logo.png  (left out: binary)\n"
            "      1,234  index.html\n"
            "          -  node_modules/  (left out: skipped name)\n"
            "2 files, 1,248 bytes would be sent (limits: 100 files, 5 MiB)\n");

  TempDir single;
  single.write("a", "x");
  EXPECT_EQ(walk(single.path()).listing,
            "          1  a\n1 file, 1 byte would be sent (limits: 100 files, 5 MiB)\n");
}

TEST(CollectFiles, SkippedRootCollectsNothing) {
  TempDir d;
  d.write("node_modules/a.txt", "a");
  d.write(".git/a.txt", "a");
  EXPECT_TRUE(walk(d / "node_modules").names.empty());
  EXPECT_TRUE(walk(d / ".git/").names.empty());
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

TEST(CollectFiles, UnreadableFileIsLeftOutAndSaid) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("a.txt", "a");
  std::string locked = d.write("locked.txt", "b");
  ::chmod(locked.c_str(), 0);
  std::string result = testing_support::runUnprivileged([&] {
    Walk w = walk(d.path());
    std::string names;
    for (const auto& n : w.names) names += n + ";";
    return names + w.error + w.warnings;
  });
  EXPECT_EQ(result, "a.txt;Left out 1 unreadable file: locked.txt\n");
}

}  // namespace
