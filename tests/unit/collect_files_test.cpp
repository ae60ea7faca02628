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
      {"the link folder and ignore file at the top go unmentioned, not those below",
       {".plovex/link.json", ".plovexignore", "d/.plovex/link.json", "d/.plovexignore", "a.txt"},
       "",
       {"a.txt"},
       "Left out 2 hidden entries: d/.plovex, d/.plovexignore\n"},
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
  EXPECT_EQ(w.warnings, std::string("Warning: skipping bad\\xffname.txt: not UTF-8 text\n") +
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

TEST(CollectFiles, ALinkIsJudgedByWhereItLeads) {
  TempDir d;
  d.write("index.html", "<p>");
  d.write(".ssh/id_rsa", "key");
  d.write(".env", "TOKEN=1");
  d.write(".git/config", "[credential]");
  d.write("node_modules/m.js", "m");
  d.write("sub/x.pyc", "x");
  d.write(".well-known/security.txt", "contact");
  d.write("real/.cache/c.txt", "c");
  struct Link {
    std::string name;
    std::string target;
  };
  const Link links[] = {
      {"notes", ".ssh/id_rsa"},
      {"env.txt", ".env"},
      {"gitconfig.txt", ".git/config"},
      {"module.js", "node_modules/m.js"},
      {"compiled", "sub/x.pyc"},
      {"keys", ".ssh"},
      {"hop", "notes"},  // a link to a link: judged by the end
      {"chain", "hop"},
      {"cached", "real/.cache/c.txt"},
      {"security.txt", ".well-known/security.txt"},
      {"home.html", ".index-link"},  // a hidden link on the way is no end
      {".index-link", "index.html"},
  };
  for (const Link& link : links) std::filesystem::create_symlink(link.target, d / link.name);
  Walk w = walk(d.path());
  EXPECT_EQ(w.names,
            (Names{".well-known/security.txt", "home.html", "index.html", "security.txt"}));
  EXPECT_EQ(w.warnings,
            "Left out 8 hidden entries: .index-link, .ssh, cached, chain, hop, and 3 more\n");
  EXPECT_EQ(w.listing,
            "          -  .env  (left out: skipped name)\n"
            "          -  .git/  (left out: skipped name)\n"
            "          -  .index-link  (left out: hidden)\n"
            "          -  .ssh/  (left out: hidden)\n"
            "          7  .well-known/security.txt\n"
            "          -  cached  (left out: hidden)\n"
            "          -  chain  (left out: hidden)\n"
            "          -  compiled  (left out: skipped name)\n"
            "          -  env.txt  (left out: skipped name)\n"
            "          -  gitconfig.txt  (left out: skipped name)\n"
            "          3  home.html\n"
            "          -  hop  (left out: hidden)\n"
            "          3  index.html\n"
            "          -  keys  (left out: hidden)\n"
            "          -  module.js  (left out: skipped name)\n"
            "          -  node_modules/  (left out: skipped name)\n"
            "          -  notes  (left out: hidden)\n"
            "          -  real/.cache/  (left out: hidden)\n"
            "          7  security.txt\n"
            "          -  sub/x.pyc  (left out: skipped name)\n"
            "4 files (at most 100), 20 bytes in all (at most 5 MiB) would be sent\n");
}

TEST(CollectFiles, LocalNamesReachTheTerminalInert) {
  TempDir d;
  d.write("a.txt", "a");
  d.write("x\n      9,999  forged.html", "<p>");
  d.write("\x1b]0;pwned\x07.png", std::string(1, '\0'));
  d.write("\x1b[2J.txt", "caf\xe9");
  Walk w = walk(d.path());
  EXPECT_EQ(w.warnings,
            "Warning: skipping ^[[2J.txt: not UTF-8 text\n"
            "Left out 1 binary file (only text files are deployed): ^[]0;pwned^G.png\n");
  EXPECT_EQ(w.listing,
            "          4  ^[[2J.txt  (left out: not UTF-8)\n"
            "          1  ^[]0;pwned^G.png  (left out: binary)\n"
            "          1  a.txt\n"
            "          3  x^J      9,999  forged.html\n"
            "2 files (at most 100), 4 bytes in all (at most 5 MiB) would be sent\n");
  // What is sent keeps the exact name.
  EXPECT_EQ(w.names, (Names{"a.txt", "x\n      9,999  forged.html"}));
}

TEST(CollectFiles, ErrorsNameThePathInert) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  std::string root = d / "site\x1b]0;t\x07";
  std::filesystem::create_directories(root);
  ::chmod(root.c_str(), 0);
  std::string result = testing_support::runUnprivileged([&] { return walk(root).error; });
  EXPECT_EQ(result, "open " + (d / "site^[]0;t^G") + ": Permission denied");
}

TEST(CollectFiles, SecretsAreFoundAsTheFilesStreamThrough) {
  TempDir d;
  const std::string header = "-----BEGIN RSA PRIVATE KEY-----";
  d.write("keys/server.pem", header + "\nMIIE\n");
  // Across the sniff's end and across a read chunk's end.
  d.write("late.txt", std::string(500, 'a') + "\n" + header);
  d.write("chunk.txt", std::string(64 * 1024 - 10, 'b') + "\n\n" + header);
  d.write("config.js", "let key = 'plx_secret_1';\n");
  d.write("public.pem", "-----BEGIN PUBLIC KEY-----\n");
  d.write("binary.bin", std::string("\0", 1) + header);
  RecordingSink sink;
  auto report = cli::collectFiles(d.path(), sink, cli::WalkOptions{"plx_secret_1"});
  ASSERT_TRUE(report);
  EXPECT_EQ(cli::formatWalkListing(*report),
            "         32  binary.bin  (left out: binary)\n"
            "     65,559  chunk.txt  (secret: a private key on line 3)\n"
            "         26  config.js  (secret: your Plovex API key on line 1)\n"
            "         37  keys/server.pem  (secret: a private key on line 1)\n"
            "        532  late.txt  (secret: a private key on line 2)\n"
            "         27  public.pem\n"
            "5 files (at most 100), 64.7 KiB in all (at most 5 MiB) would be sent\n");
  ASSERT_NE(report->firstSecret(), nullptr);
  EXPECT_EQ(report->firstSecret()->name, "chunk.txt");
  // Finding a secret changes nothing of what the sink is given.
  EXPECT_EQ(sink.files.size(), 5u);
}

TEST(CollectFiles, LimitsAreCountedToTheEndAndTheSinkStopsPastThem) {
  using Files = std::vector<std::pair<std::string, size_t>>;  // name and size, all text
  struct Case {
    std::string name;
    Files files;
    size_t fileCount;
    uint64_t totalSize;
    bool overFiles;
    bool overSize;
    size_t sunk;  // how many files the sink was given to keep
  };
  Files hundred, hundredOne, hundredFifty;
  for (int i = 0; i < 150; ++i) {
    std::pair<std::string, size_t> file{"f" + std::to_string(1000 + i), 1};
    if (i < 100) hundred.push_back(file);
    if (i < 101) hundredOne.push_back(file);
    hundredFifty.push_back(file);
  }
  Files both = hundredOne;
  both.push_back({"z", cli::maxTotalSize});
  const size_t max = cli::maxTotalSize;
  const Case cases[] = {
      {"exactly 100 files", hundred, 100, 100, false, false, 100},
      {"a 101st file", hundredOne, 101, 101, true, false, 100},
      {"150 files are all counted", hundredFifty, 150, 150, true, false, 100},
      {"exactly 5 MiB", {{"a", max - 10}, {"b", 10}}, 2, max, false, false, 2},
      {"one byte over", {{"a", max - 10}, {"b", 10}, {"c", 1}}, 3, max + 1, false, true, 2},
      {"over in the middle, counted on",
       {{"a", max - 10}, {"b", 20}, {"c", 5}},
       3,
       max + 15,
       false,
       true,
       1},
      {"both limits", both, 102, 101 + max, true, true, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    for (const auto& [name, size] : c.files) d.write(name, std::string(size, 'x'));
    RecordingSink sink;
    auto report = cli::collectFiles(d.path(), sink);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->fileCount, c.fileCount);
    EXPECT_EQ(report->totalSize, c.totalSize);
    EXPECT_EQ(report->overFileLimit(), c.overFiles);
    EXPECT_EQ(report->overSizeLimit(), c.overSize);
    EXPECT_EQ(sink.files.size(), c.sunk);
    uint64_t sunkBytes = 0;
    for (const auto& file : sink.files) sunkBytes += file.content.size();
    EXPECT_LE(sunkBytes, cli::maxTotalSize);
    // Every eligible file is listed as one to send: the limits leave no
    // file out on their own.
    size_t listed = 0;
    for (const auto& entry : report->entries) listed += entry.leftOut == cli::LeftOut::No;
    EXPECT_EQ(listed, c.fileCount);
    base::StringOutput warnings;
    cli::writeWalkWarnings(*report, warnings);
    EXPECT_EQ(warnings.str(), "");
  }
}

TEST(CollectFiles, AFileNotTextPastTheSizeLimitLeavesTheBodyOpen) {
  TempDir d;
  d.write("a", std::string(cli::maxTotalSize - 100, 'a'));
  // Passes the size limit while it is read, then turns out not to be UTF-8.
  d.write("b", std::string(200 * 1024, 'b') + "\xff");
  d.write("c", "late");
  RecordingSink sink;
  auto report = cli::collectFiles(d.path(), sink);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->overLimits());
  ASSERT_EQ(sink.files.size(), 2u);
  EXPECT_EQ(sink.files[1].name, "c");
  EXPECT_EQ(sink.files[1].content, "late");
}

TEST(CollectFiles, TotalsLineAndExceededLimits) {
  struct Case {
    size_t files;
    uint64_t bytes;
    std::string totals;
    std::string exceeded;
  };
  const uint64_t mib = 1024 * 1024;
  const std::string over = ": over the limits, nothing would be deployed\n";
  const Case cases[] = {
      {1, 1, "1 file (at most 100), 1 byte in all (at most 5 MiB) would be sent\n", ""},
      {2, 1023, "2 files (at most 100), 1023 bytes in all (at most 5 MiB) would be sent\n", ""},
      {2, 1248, "2 files (at most 100), 1.3 KiB in all (at most 5 MiB) would be sent\n", ""},
      {100, 5 * mib, "100 files (at most 100), 5.0 MiB in all (at most 5 MiB) would be sent\n", ""},
      {3, 5 * mib + 1, "3 files (at most 100), 5.1 MiB in all (at most 5 MiB)" + over,
       "5.1 MiB in all (at most 5 MiB)"},
      {151, 6500000, "151 files (at most 100), 6.2 MiB in all (at most 5 MiB)" + over,
       "151 files (at most 100), 6.2 MiB in all (at most 5 MiB)"},
      {101, 10, "101 files (at most 100), 10 bytes in all (at most 5 MiB)" + over,
       "101 files (at most 100)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totals);
    cli::WalkReport report;
    report.fileCount = c.files;
    report.totalSize = c.bytes;
    EXPECT_EQ(cli::formatWalkListing(report), c.totals);
    EXPECT_EQ(cli::exceededLimits(report), c.exceeded);
  }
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
            "2 files (at most 100), 1.3 KiB in all (at most 5 MiB) would be sent\n");

  TempDir single;
  single.write("a", "x");
  EXPECT_EQ(walk(single.path()).listing,
            "          1  a\n1 file (at most 100), 1 byte in all (at most 5 MiB) would be sent\n");
}

TEST(CollectFiles, SkippedRootCollectsNothing) {
  TempDir d;
  d.write("node_modules/a.txt", "a");
  d.write(".git/a.txt", "a");
  EXPECT_TRUE(walk(d / "node_modules").names.empty());
  EXPECT_TRUE(walk(d / ".git/").names.empty());
}

TEST(CollectFiles, UnreadableDirectoriesAreLeftOutAndSaid) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("a.txt", "a");
  d.write("locked/b.txt", "b");
  d.write("listable/c.txt", "c");  // may be listed, but nothing in it opened
  d.write("z.txt", "z");
  ::chmod((d / "locked").c_str(), 0);
  ::chmod((d / "listable").c_str(), 0444);
  std::string result = testing_support::runUnprivileged([&] {
    Walk w = walk(d.path());
    std::string names;
    for (const auto& n : w.names) names += n + ";";
    return names + w.error + "\n" + w.warnings + w.listing;
  });
  EXPECT_EQ(result,
            "a.txt;z.txt;\n"
            "Left out 1 unreadable file: listable/c.txt\n"
            "Left out 1 unreadable directory: locked\n"
            "          1  a.txt\n"
            "          -  listable/c.txt  (left out: unreadable)\n"
            "          -  locked/  (left out: unreadable)\n"
            "          1  z.txt\n"
            "2 files (at most 100), 2 bytes in all (at most 5 MiB) would be sent\n");
}

TEST(CollectFiles, AnUnreadableRootIsStillAnError) {
  TempDir d;
  ::chmod(d.path().c_str(), 0755);
  d.write("site/a.txt", "a");
  ::chmod((d / "site").c_str(), 0);
  std::string result = testing_support::runUnprivileged([&] { return walk(d / "site").error; });
  EXPECT_EQ(result, "open " + (d / "site") + ": Permission denied");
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
