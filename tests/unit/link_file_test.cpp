/*
 * Exercises the file that links a folder to a host and an instance: decoding its JSON text,
 * writing it, reading it back and removing it. The decoding test works on strings, while the
 * others act on real temporary folders, so modes, symbolic links and FIFOs come from the actual
 * file system. Reading has three outcomes: an error, success without a link, and success with one,
 * hence the two layers of has_value. Symbolic links in the path must lead to a refusal that leaves
 * their targets as they were.
 */
#include "cli/link_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using testing_support::readWhole;
using testing_support::TempDir;

// lstat looks at the path itself, not at what a symbolic link points to. The mask drops the file
// type bits, so the result compares directly with a value such as 0644. A failed lstat gives 0,
// which matches no mode expected here, so a missing file fails the check.
uint32_t modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(LinkFile, DecodeAcceptsOnlyAWellFormedLink) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: decodes
  };
  // Error texts are compared whole, so each case also pins which check rejects the input. Members
  // are matched by exact case, and a repeated one is an error instead of the last one winning.
  const Case cases[] = {
      {"plain", R"({"host":"plovex.dev","instance":"ab12cd34"})", ""},
      {"either order, white space",
       " {\"instance\": \"my-blog_2\", \"host\": \"127.0.0.1:8080\"}\n", ""},
      {"not JSON", "host=plovex.dev", "not JSON"},
      {"trailing garbage", R"({"host":"h","instance":"a"} x)", "not JSON"},
      {"an array", R"(["plovex.dev","ab12cd34"])", "not a JSON object"},
      {"other member", R"({"host":"h","instance":"a","key":"secret"})",
       "a member other than \"host\" and \"instance\""},
      {"key case differs", R"({"Host":"h","instance":"a"})",
       "a member other than \"host\" and \"instance\""},
      {"instance twice", R"({"host":"h","instance":"a","instance":"b"})",
       "\"instance\" given twice"},
      {"host a number", R"({"host":8080,"instance":"a"})", "\"host\" is not a text"},
      {"instance null", R"({"host":"h","instance":null})", "\"instance\" is not a text"},
      {"no host", R"({"instance":"a"})", "no \"host\""},
      {"no instance", R"({"host":"h"})", "no \"instance\""},
      {"empty instance", R"({"host":"h","instance":""})", "\"instance\" is not an instance ID"},
      {"path in instance", R"({"host":"h","instance":"../../api/v1/me"})",
       "\"instance\" is not an instance ID"},
      {"dot instance", R"({"host":"h","instance":"."})", "\"instance\" is not an instance ID"},
      {"query in instance", R"({"host":"h","instance":"a?x=1"})",
       "\"instance\" is not an instance ID"},
      {"escape in instance", R"({"host":"h","instance":"a\u001b[2J"})",
       "\"instance\" is not an instance ID"},
      {"instance too long", R"({"host":"h","instance":")" + std::string(65, 'a') + "\"}",
       "\"instance\" is not an instance ID"},
      {"empty host", R"({"host":"","instance":"a"})", "\"host\" is not a host name"},
      {"host with a path", R"({"host":"evil.test/x","instance":"a"})",
       "\"host\" is not a host name"},
      {"host with user", R"({"host":"me@evil.test","instance":"a"})",
       "\"host\" is not a host name"},
      {"host with a newline", R"({"host":"h\nError: x","instance":"a"})",
       "\"host\" is not a host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = cli::decodeLink(c.text);
    if (c.error.empty()) {
      // The streamed message is evaluated when the expectation fails, so error() is not called on
      // a link that decoded.
      EXPECT_TRUE(link.has_value()) << link.error().message();
    } else {
      // error() below needs a failed result, so this has to stop the test and not merely record a
      // failure.
      ASSERT_FALSE(link.has_value());
      EXPECT_EQ(link.error().message(), c.error);
    }
  }
  auto link = cli::decodeLink(R"({"host":"127.0.0.1:8080","instance":"my-blog_2"})");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->host, "127.0.0.1:8080");
  EXPECT_EQ(link->instance, "my-blog_2");
  // The longest accepted ID has 64 characters; the table above shows 65 being refused.
  EXPECT_TRUE(cli::isLinkableInstance(std::string(64, 'a')));
}

TEST(LinkFile, WriteThenReadRoundTrips) {
  TempDir dir;
  cli::Link link{"127.0.0.1:8080", "ab12cd34"};
  ASSERT_TRUE(cli::writeLink(dir.path(), link).has_value());
  std::string file = dir / ".plovex/link.json";
  EXPECT_EQ(readWhole(file), "{\"host\":\"127.0.0.1:8080\",\"instance\":\"ab12cd34\"}\n");
  EXPECT_EQ(modeOf(file), 0644u);
  EXPECT_EQ(modeOf(dir / ".plovex"), 0755u);
  // The trailing slash checks that the folder is found however its path was typed.
  auto read = cli::readLink(dir.path() + "/");
  ASSERT_TRUE(read.has_value()) << read.error().message();
  // The outer result says the read worked, the inner optional that a link was there. Both must
  // hold before the fields are reached through two dereferences.
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ((*read)->host, link.host);
  EXPECT_EQ((*read)->instance, link.instance);

  // Linking again replaces the file whole, whatever mode it had.
  ::chmod(file.c_str(), 0600);
  ASSERT_TRUE(cli::writeLink(dir.path(), {"plovex.dev", "ffff0000"}).has_value());
  EXPECT_EQ(readWhole(file), "{\"host\":\"plovex.dev\",\"instance\":\"ffff0000\"}\n");
  EXPECT_EQ(modeOf(file), 0644u);
  // Trailing slashes are dropped before the file name is joined on. The root is the edge case:
  // stripping its slash must still leave an absolute path, with one slash at the front.
  EXPECT_EQ(cli::linkFilePath(dir.path() + "//"), dir.path() + "/.plovex/link.json");
  EXPECT_EQ(cli::linkFilePath("/"), "/.plovex/link.json");
}

// No .plovex folder and a .plovex folder without link.json both count as "not linked", which is a
// success holding nothing and not an error.
TEST(LinkFile, ReadWithoutALinkIsNone) {
  TempDir dir;
  auto none = cli::readLink(dir.path());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  std::filesystem::create_directory(dir / ".plovex");
  none = cli::readLink(dir.path());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(LinkFile, ReadRefusesWhatIsNoPlainLinkFile) {
  TempDir outside;
  // The text is a valid link on purpose: if the symbolic link were followed, the read would
  // succeed, so a refusal can come from the kind of file alone.
  std::string secret = outside.write("secret", R"({"host":"h","instance":"a"})");
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    std::string error;  // after the folder's path
  };
  const Case cases[] = {
      {"file is a symbolic link",
       [&](const TempDir& d) {
         std::filesystem::create_directory(d / ".plovex");
         std::filesystem::create_symlink(secret, d / ".plovex/link.json");
       },
       "/.plovex/link.json is not a regular file"},
      {"folder is a symbolic link",
       [&](const TempDir& d) {
         // The target folder holds no link.json, so following this link would give "no link"
         // instead of the expected error.
         std::filesystem::create_directory_symlink(outside.path(), d / ".plovex");
       },
       "/.plovex is not a directory"},
      {"folder is a file", [](const TempDir& d) { d.write(".plovex", "x"); },
       "/.plovex is not a directory"},
      {"file is a FIFO, never opened for reading",
       [](const TempDir& d) {
         // Opening a FIFO for reading normally blocks until a writer comes, so code that opened it
         // before checking its type could hang here.
         std::filesystem::create_directory(d / ".plovex");
         ::mkfifo((d / ".plovex/link.json").c_str(), 0644);
       },
       "/.plovex/link.json is not a regular file"},
      {"file too large",
       [](const TempDir& d) {
         // Trailing white space is valid JSON, so the size alone makes this fail: 27 bytes of text
         // and 5000 blanks are 5027, above the limit of 4096.
         d.write(".plovex/link.json", R"({"host":"h","instance":"a"})" + std::string(5000, ' '));
       },
       "/.plovex/link.json is larger than 4096 bytes"},
      {"file not a link", [](const TempDir& d) { d.write(".plovex/link.json", R"({"host":"h"})"); },
       "/.plovex/link.json is not a link file: no \"instance\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    auto read = cli::readLink(dir.path());
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), dir.path() + c.error);
  }
}

TEST(LinkFile, WriteNeverFollowsASymbolicLink) {
  TempDir outside;
  std::string target = outside.write("bashrc", "keep me\n");
  {
    TempDir dir;
    std::filesystem::create_directory(dir / ".plovex");
    std::filesystem::create_symlink(target, dir / ".plovex/link.json");
    auto written = cli::writeLink(dir.path(), {"plovex.dev", "ab12cd34"});
    ASSERT_FALSE(written.has_value());
    // The / operator joins the folder's path and the text after it, so the whole expected message
    // can be written as one operand.
    EXPECT_EQ(written.error().message(), dir / ".plovex/link.json is not a regular file");
  }
  {
    TempDir dir;
    std::filesystem::create_directory_symlink(outside.path(), dir / ".plovex");
    auto written = cli::writeLink(dir.path(), {"plovex.dev", "ab12cd34"});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), dir / ".plovex is not a directory");
    // Had the folder link been followed, the new file would have appeared in the outside folder.
    EXPECT_FALSE(std::filesystem::exists(outside / "link.json"));
  }
  EXPECT_EQ(readWhole(target), "keep me\n");
}

TEST(LinkFile, RemoveTakesTheFileAndAnEmptyFolder) {
  TempDir dir;
  auto none = cli::removeLink(dir.path());
  ASSERT_TRUE(none.has_value());
  // The value tells whether a file was removed, so having nothing to remove is a success with
  // false.
  EXPECT_FALSE(*none);

  ASSERT_TRUE(cli::writeLink(dir.path(), {"plovex.dev", "ab12cd34"}).has_value());
  auto removed = cli::removeLink(dir.path());
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(std::filesystem::exists(dir / ".plovex"));

  // Whatever else the folder holds stays, and so does the folder.
  ASSERT_TRUE(cli::writeLink(dir.path(), {"plovex.dev", "ab12cd34"}).has_value());
  dir.write(".plovex/notes", "mine");
  removed = cli::removeLink(dir.path());
  ASSERT_TRUE(removed.has_value()) << removed.error().message();
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(std::filesystem::exists(dir / ".plovex/link.json"));
  EXPECT_EQ(readWhole(dir / ".plovex/notes"), "mine");

  // Through a folder that is a link, nothing is removed.
  TempDir outside;
  // The content is not a valid link, and removal must be refused because of the folder before the
  // file matters.
  outside.write("link.json", "theirs");
  TempDir linked;
  std::filesystem::create_directory_symlink(outside.path(), linked / ".plovex");
  auto refused = cli::removeLink(linked.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), linked / ".plovex is not a directory");
  EXPECT_EQ(readWhole(outside / "link.json"), "theirs");
}

}  // namespace
