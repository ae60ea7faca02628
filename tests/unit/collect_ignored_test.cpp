// The deploy walk with a .plovexignore at the top of the deployed directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "cli/collect_files.h"
#include "cli/ignore_file.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

using testing_support::TempDir;
using testing_support::TestEnv;
using Names = std::vector<std::string>;

// Keeps the names of the files the walk hands over.
class NameSink final : public cli::FileSink {
 public:
  // The name arrives as a view, so it is copied into current_; it joins names when keep() is
  // called, and a file that ends in drop() leaves no trace.
  void begin(std::string_view name) override { current_ = name; }
  void append(std::string_view) override {}
  void keep() override { names.push_back(current_); }
  void drop() override {}
  Names names;

 private:
  std::string current_;
};

// The outcome of one walk as plain values. After a failed walk error alone is filled; after a
// successful one error stays empty.
struct Walked {
  Names sent;
  std::string listing;
  std::string warnings;
  std::string error;
};

// Runs collectFiles over dir and renders its report twice, as the listing and as the warnings, so
// that a test can compare exact text.
Walked walk(const std::string& dir) {
  NameSink sink;
  auto report = cli::collectFiles(dir, sink);
  Walked w;
  if (!report) {
    w.error = report.error().message();
    return w;
  }
  w.sent = sink.names;
  w.listing = cli::formatWalkListing(*report);
  base::StringOutput warnings;
  cli::writeWalkWarnings(*report, warnings);
  w.warnings = warnings.str();
  return w;
}

TEST(CollectIgnored, LeavesOutWhatTheFileNames) {
  struct Case {
    const char* what;
    const char* patterns;
    // Compared as a vector, so order counts as well: drafts/a.md, drafts/keep.md, index.html,
    // notes.log.
    Names sent;
  } cases[] = {
      {"no patterns", "", {"drafts/a.md", "drafts/keep.md", "index.html", "notes.log"}},
      {"by name", "*.log\n", {"drafts/a.md", "drafts/keep.md", "index.html"}},
      {"a directory", "drafts/\n", {"index.html", "notes.log"}},
      // The directory is not entered, so the "!" cannot reach inside it.
      {"negation inside an ignored directory",
       "drafts/\n!drafts/keep.md\n",
       {"index.html", "notes.log"}},
      {"negation of the directory's contents",
       "drafts/*\n!drafts/keep.md\n",
       {"drafts/keep.md", "index.html", "notes.log"}},
      // Hidden and skipped names stay out whatever the file says.
      {"a ! does not publish hidden entries",
       "!.env\n!.hidden\n!.plovexignore\n",
       {"drafts/a.md", "drafts/keep.md", "index.html", "notes.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("index.html", "<h1>hi</h1>");
    d.write("notes.log", "n");
    d.write("drafts/a.md", "a");
    d.write("drafts/keep.md", "k");
    d.write(".env", "KEY=1");
    d.write(".hidden", "h");
    // Written even when the patterns are empty, so the first case covers an empty ignore file
    // rather than an absent one.
    d.write(".plovexignore", c.patterns);
    Walked w = walk(d.path());
    // Checked before the names, because a failed walk also gives an empty list and the message
    // tells the two apart.
    EXPECT_EQ(w.error, "");
    EXPECT_EQ(w.sent, c.sent);
  }
}

TEST(CollectIgnored, ListingAndSummaryNameTheLine) {
  TempDir d;
  d.write("index.html", "<h1>hi</h1>");
  d.write("a.log", "a");
  d.write("b.log", "b");
  d.write("build/out.js", "o");
  d.write(".plovexignore", "# build output\nbuild/\n\n*.log\n");
  Walked w = walk(d.path());
  EXPECT_EQ(w.listing,
            "          -  .plovexignore  (left out: hidden)\n"
            "          -  a.log  (left out: ignored (.plovexignore:4))\n"
            "          -  b.log  (left out: ignored (.plovexignore:4))\n"
            "          -  build/  (left out: ignored (.plovexignore:2))\n"
            "         11  index.html\n"
            "1 file (at most 100), 11 bytes in all (at most 5 MiB) would be sent\n");
  // The ignored directory counts as one entry whatever it holds, so two logs and build make 3. The
  // hidden .plovexignore is not counted, and build has no trailing slash here although the listing
  // gives it one.
  EXPECT_EQ(w.warnings, "Left out 3 ignored entries (.plovexignore): a.log, b.log, build\n");
}

// The "*" in sub/.plovexignore would leave out sub/page.html if it were obeyed. The nested file is
// not sent either.
TEST(CollectIgnored, OnlyTheTopFileCounts) {
  TempDir d;
  d.write("index.html", "i");
  d.write("sub/.plovexignore", "*\n");
  d.write("sub/page.html", "p");
  EXPECT_EQ(walk(d.path()).sent, (Names{"index.html", "sub/page.html"}));
}

// Every case puts something unusable at .plovexignore beside a valid index.html, and the walk must
// report an error instead of going on without the patterns.
TEST(CollectIgnored, FileProblemsStopTheWalk) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::string error;  // how the error begins; {dir} is the deployed directory
  } cases[] = {
      {"a malformed pattern",
       [](const TempDir& d) { d.write(".plovexignore", "*.log\n\ndrafts/[a-\n"); },
       "{dir}/.plovexignore:3: pattern \"drafts/[a-\" has a \"[\" that is never closed"},
      {"a directory in its place",
       [](const TempDir& d) { std::filesystem::create_directory(d / ".plovexignore"); },
       "{dir}/.plovexignore is not a regular file"},
      // Opening a FIFO to read it would wait for a writer for ever.
      {"a FIFO in its place",
       [](const TempDir& d) { EXPECT_EQ(::mkfifo((d / ".plovexignore").c_str(), 0644), 0); },
       "{dir}/.plovexignore is not a regular file"},
      {"a dangling link",
       [](const TempDir& d) { EXPECT_EQ(::symlink("missing", (d / ".plovexignore").c_str()), 0); },
       "reading {dir}/.plovexignore: "},
      {"too large",
       [](const TempDir& d) {
         // One byte over the limit, all of it a single "#" comment line without patterns, so the
         // size is the one thing to complain about.
         d.write(".plovexignore", std::string(cli::maxIgnoreFileSize + 1, '#'));
       },
       "{dir}/.plovexignore is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.write("index.html", "i");
    c.make(d);
    Walked w = walk(d.path());
    std::string want = c.error;
    // Puts the temporary path in place of the five characters of "{dir}". Each expected error must
    // contain that marker, since replace() throws when find() returns npos.
    want.replace(want.find("{dir}"), 5, d.path());
    // Compares the beginning alone, because the message for a dangling link goes on after "reading
    // {dir}/.plovexignore: ".
    EXPECT_TRUE(w.error.starts_with(want)) << w.error;
    EXPECT_TRUE(w.sent.empty());
  }
}

// The link target is relative and so resolves inside the deployed directory. Its patterns apply
// through the link (x.log is left out), while shared-ignore itself is an ordinary visible file and
// is sent.
TEST(CollectIgnored, ALinkToARegularFileIsFollowed) {
  TempDir d;
  d.write("index.html", "i");
  d.write("x.log", "x");
  d.write("shared-ignore", "*.log\n");
  ASSERT_EQ(::symlink("shared-ignore", (d / ".plovexignore").c_str()), 0);
  EXPECT_EQ(walk(d.path()).sent, (Names{"index.html", "shared-ignore"}));
}

// Runs the dry run in two separate environments, so that the text and the JSON output are captured
// apart. No key is passed to either run.
TEST(DeployIgnored, DryRunTextAndJsonGiveTheSameReason) {
  TestEnv t;
  std::string site = t.home / "site";
  t.home.write("site/index.html", "<h1>hi</h1>");
  t.home.write("site/draft.html", "d");
  t.home.write("site/.plovexignore", "draft.html\n");
  EXPECT_EQ(t.run({"deploy", "--dry-run", site}), 0) << t.err.str();
  EXPECT_NE(t.out.str().find("draft.html  (left out: ignored (.plovexignore:1))\n"),
            std::string::npos)
      << t.out.str();

  TestEnv j;
  j.home.write("site/index.html", "<h1>hi</h1>");
  j.home.write("site/draft.html", "d");
  j.home.write("site/.plovexignore", "draft.html\n");
  EXPECT_EQ(j.run({"deploy", "--dry-run", "--json", j.home / "site"}), 0) << j.err.str();
  // The j delimiter is needed because the text holds )" after the line number, which would end a
  // plain raw string early. The two literals join into one JSON entry, with a null size for the
  // file left out.
  const std::string entry = R"j({"name":"draft.html","directory":false,"size":null,)j"
                            R"j("left_out":"ignored (.plovexignore:1)","secret":null})j";
  EXPECT_NE(j.out.str().find(entry), std::string::npos) << j.out.str();
}

TEST(DeployIgnored, DeploySaysWhatWasIgnoredAndSendsTheRest) {
  TestEnv t;
  t.transport.reply = platform::HttpResponse{200, R"({"url":"https://x.example"})", false};
  t.home.write("site/index.html", "<h1>hi</h1>");
  t.home.write("site/notes.txt", "n");
  t.home.write("site/.plovexignore", "notes.txt\n");
  EXPECT_EQ(t.run({"deploy", "--key=k", t.home / "site"}), 0) << t.err.str();
  // An exact match, so nothing else may reach the error output; a count of one also takes the
  // singular "entry".
  EXPECT_EQ(t.err.str(), "Left out 1 ignored entry (.plovexignore): notes.txt\n");
  // ASSERT rather than EXPECT, because the next line indexes the first request.
  ASSERT_EQ(t.transport.requests.size(), 1u);
  EXPECT_EQ(t.transport.requests[0].body->find("notes.txt"), std::string::npos);
}

TEST(DeployIgnored, AMalformedPatternSendsNothing) {
  TestEnv t;
  t.home.write("site/index.html", "<h1>hi</h1>");
  t.home.write("site/.plovexignore", "ok.txt\n[oops\n");
  EXPECT_EQ(t.run({"deploy", "--key=k", t.home / "site"}), 1);
  EXPECT_NE(t.err.str().find(t.home / "site/.plovexignore:2: pattern \"[oops\" has a \"[\" "
                                      "that is never closed\n"),
            std::string::npos)
      << t.err.str();
  EXPECT_TRUE(t.transport.requests.empty());
}

}  // namespace
