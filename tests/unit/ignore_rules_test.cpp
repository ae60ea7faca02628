/*
 * Compares the ignore-file parser and matcher with a real git run over one temporary work tree,
 * then pins parser fields, error texts and glob results with fixed tables. For a pattern text, the
 * oracle tests parse it, turn our matches into a file listing, and have git list the same tree; a
 * second pass compares the deciding line path by path. The git helpers share a static directory
 * and binary path, which the suite setup must fill before they run. They also overwrite the
 * pattern files inside that directory, so a git result holds for the patterns written last.
 */
#include "cli/ignore_rules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/wildcard.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace cli {
namespace {

using testing_support::TempDir;

// Every file of the tree the patterns are tried on; directories come from
// the paths. The names give each pattern form something to match and
// something it must not match.
const std::vector<std::string> kTreeFiles = {
    "README.md",
    "a.txt",
    "b.txt",
    "b.txt ",
    "ab.txt",
    "abc.log",
    "debug.log",
    "#hash.txt",
    "!bang.txt",
    "*.txt",
    "q?.txt",
    "[x].txt",
    "x.txt",
    "back\\slash.txt",
    "[abc",
    "foo\\",
    "file1.txt",
    "file2.txt",
    "fileA.txt",
    "fileb.txt",
    "file-.txt",
    "file].txt",
    "file!.txt",
    "file\t.txt",
    "UPPER.TXT",
    "temp",
    "build.txt",
    "logs/today.log",
    "logs/keep.txt",
    "logs/old/2020.log",
    "doc/guide.txt",
    "doc/api/index.txt",
    "doc/api/v1/notes.txt",
    "doc/build/out.txt",
    "build/out.js",
    "build/keep.js",
    "src/main.c",
    "src/util.c",
    "src/temp/t.c",
    "src/build/gen.js",
    "src/lib/x.c",
    "src/lib/deep/y.c",
    "src/lib/deep/temp",
    "a/b/c/d.txt",
    "a/d.txt",
    "a/x/b/d.txt",
    "api/index.txt",
    "foo/bar",
    "foox/y/bar",
    "vendor/pkg/lib.js",
    "vendor/pkg/keep.js",
    "vendor/keep.js",
};

// Walks PATH in order and takes the first entry holding an executable git. An empty result means
// none was found, which the suite setup turns into a failure.
std::string findGit() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/git";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Treats the zero byte as a terminator, not a separator: "a\0b\0" gives {"a", "b"} with no empty
// tail, and text after the last zero is dropped. Empty fields in between are kept, which the
// four-field records of check-ignore rely on.
std::vector<std::string> splitOnZero(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The paths of the tree with whether each is a directory, parents first.
std::map<std::string, bool> treePaths() {
  // The sorted map gives the parents-first order, since "doc" is a prefix of "doc/api" and so
  // sorts before it. It also folds a directory shared by several files into one entry.
  std::map<std::string, bool> paths;
  for (const std::string& file : kTreeFiles) {
    // Each slash ends one parent: "doc/api/v1/notes.txt" adds "doc", "doc/api" and "doc/api/v1"
    // before the file itself.
    for (size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
      paths[file.substr(0, slash)] = true;
    }
    paths[file] = false;
  }
  return paths;
}

// git's verdict on a path: the deciding line (0 for none) and whether the
// path is ignored.
struct Verdict {
  size_t line = 0;
  bool ignored = false;
  bool operator==(const Verdict&) const = default;
};

// Lets gtest print a readable verdict when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Verdict& v) {
  return out << "{line " << v.line << (v.ignored ? ", ignored}" : ", kept}");
}

Verdict fromMatch(const std::optional<IgnoreMatch>& m) {
  return m ? Verdict{m->line, m->ignored} : Verdict{};
}

// One git work tree holding kTreeFiles, shared by every case: only the
// patterns change between cases. git runs with a home and configuration of
// its own, so nothing of the user's is read.
class GitOracle : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    for (const std::string& file : kTreeFiles) dir_->write(file, "x\n");
    git_ = findGit();
    ASSERT_FALSE(git_.empty()) << "git is needed as the reference (scripts/setup installs it)";
    // The files are never added to the index, so git sees them all as untracked and `ls-files
    // --others` can list them. The init must also come before gitVerdicts, which writes inside
    // .git.
    auto init = runGit({"init", "-q", "."});
    ASSERT_EQ(init.status, 0) << init.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Runs git with the work tree as its directory through -C, so relative names such as
  // .plovexignore resolve there whatever directory the test was started from.
  static e2e::ProcessResult runGit(std::vector<std::string> args, const std::string& input = "") {
    e2e::ProcessOptions options;
    options.args = {git_, "-C", dir_->path()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    // System and global configuration are switched off because a core.excludesFile set there would
    // add patterns to check-ignore's verdicts. LC_ALL=C keeps git's messages untranslated.
    options.env = {{"PATH", "/usr/bin:/bin"},
                   {"HOME", dir_->path()},
                   {"GIT_CONFIG_NOSYSTEM", "1"},
                   {"GIT_CONFIG_GLOBAL", "/dev/null"},
                   {"LC_ALL", "C"}};
    options.input = input;
    return e2e::runProcess(options);
  }

  // The files `git ls-files --others --exclude-from` lists for `patterns`.
  static std::set<std::string> gitListed(const std::string& patterns) {
    // The patterns are written as a file in the tree itself, so that file is untracked too and
    // shows up in the listing unless a pattern ignores it.
    dir_->write(std::string(ignoreFileName), patterns);
    // Without --exclude-standard, git reads just the named file here, so patterns left in
    // .git/info/exclude by an earlier gitVerdicts call have no effect. With -z, names holding a
    // tab or a backslash arrive unquoted and can be compared with kTreeFiles directly.
    auto listed = runGit({"ls-files", "-z", "--others", "--exclude-from=.plovexignore"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    auto names = splitOnZero(listed.out);
    return {names.begin(), names.end()};
  }

  // What `git check-ignore` says of every path of the tree, directories
  // included, for `patterns` read as an exclude file.
  static std::map<std::string, Verdict> gitVerdicts(const std::string& patterns) {
    // check-ignore has no option to name an exclude file, so the patterns go where git looks by
    // itself. Patterns there are relative to the top of the work tree, as they are for the ignore
    // file.
    dir_->write(".git/info/exclude", patterns);
    std::string input;
    // Adding the character '\0' appends a real zero byte, the terminator that --stdin expects
    // together with -z.
    for (const auto& [path, directory] : treePaths()) input += path + '\0';
    // -v reports the deciding pattern and its line, and -n adds a record for paths that nothing
    // matched, so undecided paths are reported as well.
    auto checked = runGit({"check-ignore", "--no-index", "-v", "-n", "-z", "--stdin"}, input);
    // Status 1 only says that none of the paths is ignored, which is a normal answer for some
    // cases; other values mean git failed.
    EXPECT_TRUE(checked.status == 0 || checked.status == 1) << checked.err;
    // Records of four fields: source, line, pattern, path.
    auto fields = splitOnZero(checked.out);
    std::map<std::string, Verdict> verdicts;
    for (size_t i = 0; i + 3 < fields.size(); i += 4) {
      Verdict v;
      // An empty source field marks a path without a match. Its line field is empty too and
      // std::stoul would throw on it, so the default verdict stays.
      if (!fields[i].empty()) {
        v.line = std::stoul(fields[i + 1]);
        // A pattern reported with a leading "!" re-includes the path. An escaped one such as
        // "\!bang.txt" starts with the backslash and still counts as ignoring.
        v.ignored = !fields[i + 2].starts_with('!');
      }
      verdicts[fields[i + 3]] = v;
    }
    return verdicts;
  }

  // Builds from our rules the set that gitListed gets from git. Directories are skipped because
  // ls-files names files; they still count through matchWithParents, which lets an ignored parent
  // decide for the files below it.
  static std::set<std::string> ourListed(const IgnoreRules& rules) {
    std::set<std::string> listed = {std::string(ignoreFileName)};
    for (const auto& [path, directory] : treePaths()) {
      if (directory) continue;
      auto decided = rules.matchWithParents(path, false);
      // A file is left out only when a pattern decides to ignore it; no match at all means it is
      // listed.
      if (!decided || !decided->ignored) listed.insert(path);
    }
    // The ignore file is a file of the tree like any other.
    auto self = rules.match(ignoreFileName, false);
    // With the pattern "*" this removes the last remaining name, and the result is empty just as
    // git's is.
    if (self && self->ignored) listed.erase(std::string(ignoreFileName));
    return listed;
  }

  // Static because gtest's suite-level setup and teardown are static functions, and a pointer so
  // that the directory is created in the setup and not during static initialization.
  static TempDir* dir_;
  static std::string git_;
};

TempDir* GitOracle::dir_ = nullptr;
std::string GitOracle::git_;

struct OracleCase {
  const char* what;
  const char* patterns;
};

const OracleCase kOracleCases[] = {
    {"no patterns", ""},
    {"comments and blank lines", "# a.txt\n\n   \n#b.txt\nx.txt\n"},
    {"an escaped # is a literal", "\\#hash.txt\n"},
    {"trailing spaces are trimmed", "a.txt   \nREADME.md \n"},
    {"an escaped trailing space stays", "b.txt\\ \n"},
    {"a tab is not trimmed", "a.txt\t\n"},
    {"carriage returns before newlines", "a.txt\r\nb.txt\r\n"},
    {"last line without a newline", "a.txt\nb.txt"},
    {"negation re-includes", "*.txt\n!a.txt\n"},
    {"the last match decides", "!a.txt\n*.txt\n"},
    {"an escaped ! is a literal", "\\!bang.txt\n"},
    {"negating inside an ignored directory", "logs/\n!logs/keep.txt\n"},
    {"negating inside a directory's contents", "logs/*\n!logs/keep.txt\n"},
    {"negating the directory again", "vendor/\n!vendor/\n"},
    {"keep only text files", "*\n!*/\n!*.txt\n"},
    {"negated directory under a star", "/*\n!/vendor\n/vendor/*\n!/vendor/keep.js\n"},
    {"a name matches at any depth", "build\ntemp\n"},
    {"a leading slash anchors", "/build\n/temp\n"},
    {"a slash in the middle anchors", "api/index.txt\ndoc/build\n"},
    {"anchored with a trailing slash", "/src/lib/\n"},
    {"directories only", "temp/\nbuild/\n"},
    {"directories only, anchored in the middle", "src/temp/\n"},
    {"star within a name", "*.log\nfile*\n"},
    {"star does not cross a slash", "src/*.c\ndoc/*/index.txt\n"},
    {"star alone", "*\n"},
    {"star then a literal", "*.txt\n!*b.txt\n"},
    {"question mark", "?.txt\nfile?.txt\nsrc/?ain.c\n"},
    {"question mark does not match a slash", "a?d.txt\nsrc?main.c\n"},
    {"ranges", "file[0-9].txt\n"},
    {"negated sets", "file[!0-9].txt\n"},
    {"caret negation", "file[^a-z].txt\n"},
    {"a ] first in a set", "file[]].txt\n"},
    {"a - at either end of a set", "file[-1].txt\nfile[A-].txt\n"},
    {"an escaped ] in a set", "file[\\]].txt\n"},
    {"several ranges", "file[a-zA-Z].txt\n"},
    {"classes", "file[[:digit:]].txt\n[[:upper:]]*\n"},
    {"classes side by side", "file[[:alpha:][:punct:]].txt\n"},
    {"space and blank classes", "file[[:space:]].txt\n"},
    {"a [: without :] is an ordinary set", "file[[:b].txt\n"},
    {"negated class", "file[![:alnum:]].txt\n"},
    {"leading **/", "**/api\n**/temp\n"},
    {"leading **/ with a path", "**/lib/deep\n"},
    {"trailing /**", "doc/**\n"},
    {"trailing /** keeps the directory", "vendor/**\n!vendor/keep.js\n"},
    {"middle /**/", "a/**/d.txt\nsrc/**/y.c\n"},
    {"middle /**/ with no directory", "doc/**/notes.txt\nsrc/**/main.c\n"},
    {"** inside a name is a star", "a**.txt\nsrc/l**/x.c\n"},
    {"** after a literal prefix", "foo**/bar\n"},
    {"**/ and a dir-only pattern", "**/build/\n"},
    {"escaped star and question mark", "\\*.txt\nq\\?.txt\n"},
    {"escaped brackets", "\\[x\\].txt\n"},
    {"escaped backslash", "back\\\\slash.txt\nfoo\\\\\n"},
    {"escaped ordinary characters", "\\a.txt\n\\R\\EADME.md\n"},
    {"case matters", "upper.txt\nreadme.md\n"},
    {"the ignore file itself", ".plovexignore\n"},
    {"byte order mark",
     "\xEF\xBB\xBF"
     "a.txt\n"},
    {"a trailing /**/ is directories below", "src/**/\n"},
    {"re-including below an ignored directory", "src/\n!src/lib/\n!src/main.c\n"},
    {"a doubled slash matches nothing", "src//main.c\n"},
    {"an escaped backslash before a trailing space", "foo\\\\ \n"},
    {"a negated dir-only pattern", "*\n!*/\n!temp/\n"},
    {"paths with dot segments do not match", "./a.txt\nsrc/../a.txt\n"},
};

TEST_F(GitOracle, AgreesWithGitOnEveryPath) {
  // git sees the whole tree, so an empty listing below means "all ignored".
  ASSERT_EQ(gitListed("").size(), kTreeFiles.size() + 1);
  for (const OracleCase& c : kOracleCases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.patterns);
    auto rules = IgnoreRules::parse(c.patterns, ".plovexignore");
    ASSERT_TRUE(rules) << rules.error().message();

    std::set<std::string> ours = ourListed(*rules), git = gitListed(c.patterns);
    std::vector<std::string> onlyOurs, onlyGits;
    // Two differences instead of one equality check, so a failure names the exact paths and which
    // side listed them. Both inputs are std::set, which gives the sorted order std::set_difference
    // requires.
    std::set_difference(ours.begin(), ours.end(), git.begin(), git.end(),
                        std::back_inserter(onlyOurs));
    std::set_difference(git.begin(), git.end(), ours.begin(), ours.end(),
                        std::back_inserter(onlyGits));
    EXPECT_EQ(onlyOurs, std::vector<std::string>{}) << "listed by us, ignored by git";
    EXPECT_EQ(onlyGits, std::vector<std::string>{}) << "listed by git, ignored by us";

    // The listing covers files and only whether they are kept. This second pass adds directories
    // and the deciding line, so a right answer reached through the wrong pattern fails too.
    auto verdicts = gitVerdicts(c.patterns);
    for (const auto& [path, directory] : treePaths()) {
      SCOPED_TRACE(path);
      EXPECT_EQ(fromMatch(rules->matchWithParents(path, directory)), verdicts[path]);
    }
  }
}

// A pattern that can never match anything is refused. git accepts each of
// them and ignores nothing by it, not even the names they seem to spell:
// refusing them takes away no meaning, and saves the user from a line that
// silently does nothing.
TEST_F(GitOracle, RefusedPatternsIgnoreNothingInGit) {
  struct Case {
    const char* text;
    const char* refusedLine;  // given to git alone, so that its verdict is the line's own
    const char* error;
  } cases[] = {
      {"[abc\n", "[abc\n", ".plovexignore:1: pattern \"[abc\" has a \"[\" that is never closed"},
      {"a.txt\n*[\n", "*[\n", ".plovexignore:2: pattern \"*[\" has a \"[\" that is never closed"},
      {"[]\n", "[]\n", ".plovexignore:1: pattern \"[]\" has a \"[\" that is never closed"},
      {"[!]\n", "[!]\n", ".plovexignore:1: pattern \"[!]\" has a \"[\" that is never closed"},
      {"file[\\]\n", "file[\\]\n",
       ".plovexignore:1: pattern \"file[\\\\]\" has a \"[\" that is never closed"},
      {"\n\nfoo\\\n", "foo\\\n", ".plovexignore:3: pattern \"foo\\\\\" ends in a lone \"\\\""},
      {"file[[:foo:]].txt\n", "file[[:foo:]].txt\n",
       ".plovexignore:1: pattern \"file[[:foo:]].txt\" names an unknown [:class:]"},
      {"!\n", "!\n", ".plovexignore:1: pattern \"!\" names nothing"},
      {"/\n", "/\n", ".plovexignore:1: pattern \"/\" names nothing"},
      {"!/\n", "!/\n", ".plovexignore:1: pattern \"!/\" names nothing"},
  };
  // The listing with no patterns is the baseline: a refused line that gives the same set ignored
  // nothing, including the tree files named "[abc" and "foo\".
  std::set<std::string> everything = gitListed("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto rules = IgnoreRules::parse(c.text, ".plovexignore");
    ASSERT_FALSE(rules);
    EXPECT_EQ(rules.error().message(), c.error);
    EXPECT_EQ(gitListed(c.refusedLine), everything);
  }
}

TEST(IgnoreRulesParse, ReadsLinesAndFlags) {
  struct Case {
    const char* text;
    std::vector<IgnorePattern> want;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"a\n", {{"a", 1, false, false, true, 1, false}}},
      {"\n\n!*.log\n", {{"*.log", 3, true, false, true, 0, true}}},
      {"/build/\n", {{"/build", 1, false, true, false, 6, false}}},
      {"doc/*.md  \r\n", {{"doc/*.md", 1, false, false, false, 4, false}}},
      {"\\!x\n\\#y\n",
       {{"\\!x", 1, false, false, true, 0, false}, {"\\#y", 2, false, false, true, 0, false}}},
      {"\xEF\xBB\xBF#c\nz", {{"z", 2, false, false, true, 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto rules = IgnoreRules::parse(c.text, "f");
    ASSERT_TRUE(rules) << rules.error().message();
    // Fatal on purpose, since the loop below indexes the parsed patterns by the expected count.
    ASSERT_EQ(rules->patterns().size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const IgnorePattern& got = rules->patterns()[i];
      const IgnorePattern& want = c.want[i];
      EXPECT_EQ(got.text, want.text);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.negated, want.negated);
      EXPECT_EQ(got.directoryOnly, want.directoryOnly);
      EXPECT_EQ(got.nameOnly, want.nameOnly);
      EXPECT_EQ(got.literalLength, want.literalLength);
      EXPECT_EQ(got.starThenLiteral, want.starThenLiteral);
    }
  }
}

TEST(IgnoreRulesParse, RefusesAZeroByteAndNamesTheSource) {
  // The explicit length of 6 keeps the bytes after the embedded zero; built from the bare literal,
  // the string would end at "b". The error shows that byte as \x00 and repeats the source name as
  // given.
  auto rules = IgnoreRules::parse(std::string("a\nb\0c\n", 6), "site/.plovexignore");
  ASSERT_FALSE(rules);
  EXPECT_EQ(rules.error().message(), "site/.plovexignore:2: pattern \"b\\x00c\" holds a zero byte");
}

TEST(IgnoreRulesParse, QuotesAHostilePatternInItsError) {
  // The escape and bell bytes must come out as the printable text \x1b and \a, so that showing the
  // error cannot send a control sequence to the terminal. The "]" stands before the "[" and so
  // does not close it.
  auto rules = IgnoreRules::parse("\x1b]0;x\x07[\n", "f");
  ASSERT_FALSE(rules);
  EXPECT_EQ(rules.error().message(),
            "f:1: pattern \"\\x1b]0;x\\a[\" has a \"[\" that is never closed");
}

TEST(IgnoreRulesMatch, ReportsTheDecidingLine) {
  auto rules = IgnoreRules::parse("*.log\n# c\nlogs/\n!keep.log\n", "f");
  ASSERT_TRUE(rules);
  struct Case {
    const char* path;
    bool directory;
    std::optional<size_t> line;
    bool ignored;
  } cases[] = {
      {"a.log", false, 1, true},
      {"x/keep.log", false, 4, false},
      {"logs", true, 3, true},
      {"logs", false, std::nullopt, false},
      {"a.txt", false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto m = rules->match(c.path, c.directory);
    ASSERT_EQ(m.has_value(), c.line.has_value());
    // With no match there is no verdict to check, so the `ignored` value of such a row is not
    // used.
    if (!m) continue;
    EXPECT_EQ(m->line, *c.line);
    EXPECT_EQ(m->ignored, c.ignored);
  }
  // Inside an ignored directory the directory's pattern decides, even
  // against a later "!" for the file.
  auto inside = rules->matchWithParents("logs/keep.log", false);
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->line, 3u);
  EXPECT_TRUE(inside->ignored);
}

// The glob matcher on its own, for what the tree above cannot hold: long
// runs of stars that must not take exponential time, and text past sets.
TEST(Wildcard, MatchesWithAndWithoutPathname) {
  struct Case {
    const char* pattern;
    const char* text;
    bool pathname;
    bool want;
  } cases[] = {
      {"a*b", "a/b", false, true},
      {"a*b", "a/b", true, false},
      {"a?b", "a/b", false, true},
      {"a[/]b", "a/b", true, false},
      {"**/b", "b", true, true},
      {"**/b", "x/y/b", true, true},
      {"a/**", "a/", true, true},
      {"a/**", "a", true, false},
      {"a/**/b", "a/b", true, true},
      {"a/**/b", "a/x/y/b", true, true},
      {"a/**/b", "ax/b", true, false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
      {"**/**/**/**/**/**/**/**/x", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", true, false},
      {"[a-c][!a-c]", "bd", true, true},
      {"[a-c][!a-c]", "bb", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.text);
    // No time limit is asserted: a matcher that retried every star at every position would show up
    // on the two long rows as a test that does not finish in reasonable time.
    EXPECT_EQ(wildcardMatch(c.pattern, c.text, c.pathname), c.want);
  }
}

}  // namespace
}  // namespace cli
