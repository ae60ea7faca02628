/*
 * Exercises the store that keeps a host and token in plovex/credentials.json under a configuration
 * directory. Most tests build a store over a temporary home directory, run Save, Load, Delete or
 * Path, and then inspect the disk: exact bytes, modes, links and leftover files. The later tests
 * add a configuration home, which brings a second possible place for the file, and the warnings
 * made from Load errors. Load has three outcomes to tell apart: credentials, an empty optional
 * when there is no file, and an error.
 */
#include "cliauth/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

using cliauth::Credentials;
using cliauth::CredentialStore;
using testing_support::readWhole;
using testing_support::TempDir;

// The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0600 also
// shows that none of those is set.
mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The lambda holds home by reference, so the TempDir must outlive the store.
CredentialStore storeAt(const TempDir& home) {
  return CredentialStore([&home]() -> base::Result<std::string> { return home.path(); });
}

TEST(Credentials, SaveWritesExactLayoutOwnerOnlyAndLoadsBack) {
  TempDir home;
  auto store = storeAt(home);
  ASSERT_TRUE(store.Save({"localhost:8080", "tok<&>\"en"}));
  std::string file = home / ".config/plovex/credentials.json";
  EXPECT_EQ(
      readWhole(file),
      "{\n  \"host\": \"localhost:8080\",\n  \"token\": \"tok\\u003c\\u0026\\u003e\\\"en\"\n}");
  EXPECT_EQ(modeOf(file), 0600u);
  // Neither directory existed before, so Save made both, closed to other users.
  EXPECT_EQ(modeOf(home / ".config/plovex"), 0700u);
  EXPECT_EQ(modeOf(home / ".config"), 0700u);
  auto loaded = store.Load();
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->Host, "localhost:8080");
  EXPECT_EQ((*loaded)->Token, "tok<&>\"en");
}

TEST(Credentials, LoadReadsAnyLayout) {
  struct Case {
    std::string document;
    std::string host;
    std::string token;
  };
  // A null document or null field gives empty strings, keys match in any letter case, unknown
  // fields are skipped, and of a repeated key the last one wins.
  const Case cases[] = {
      {"null", "", ""},
      {"{}", "", ""},
      {R"({"HOST":"a","Token":"b"})", "a", "b"},
      {R"({"host":"a","token":"b","extra":[1,{"x":null}]})", "a", "b"},
      {R"({"host":null,"token":"b"})", "", "b"},
      {" {\"token\":\"x\",\"token\":\"y\"} \n", "", "y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto parsed = cliauth::parseCredentials(c.document);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->Host, c.host);
    EXPECT_EQ(parsed->Token, c.token);
  }
}

TEST(Credentials, LoadReportsBadFilesAndAbsence) {
  TempDir home;
  auto store = storeAt(home);
  auto none = store.Load();
  ASSERT_TRUE(none);
  // No file is a success with an empty optional, not an error. Load still creates the directory on
  // the way.
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/plovex"));

  // An empty file counts as broken, unlike a missing one. So do documents that are not objects, a
  // host that is not a string, cut-off input, and text after the closing brace.
  for (std::string bad : {"", "[]", "\"x\"", R"({"host":1})", "{", "{} x"}) {
    SCOPED_TRACE(bad);
    home.write(".config/plovex/credentials.json", bad);
    auto loaded = store.Load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("parse credentials: "))
        << loaded.error().message();
  }
}

// The old file starts readable by others and with an extra field; after Save the mode is 0600 and
// the field is gone, because nothing is merged from the old contents.
TEST(Credentials, SaveReplacesWholeFileAndTightensMode) {
  TempDir home;
  auto store = storeAt(home);
  std::string file =
      home.write(".config/plovex/credentials.json", R"({"host":"old","token":"old","extra":1})");
  ::chmod(file.c_str(), 0644);
  ::chmod((home / ".config/plovex").c_str(), 0755);
  ASSERT_TRUE(store.Save({"new", "t"}));
  EXPECT_EQ(readWhole(file), "{\n  \"host\": \"new\",\n  \"token\": \"t\"\n}");
  EXPECT_EQ(modeOf(file), 0600u);
  // The directory was the user's choice and keeps its mode.
  EXPECT_EQ(modeOf(home / ".config/plovex"), 0755u);
  // One entry in the directory means that no temporary file was left beside the credentials.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".config/plovex"),
                          std::filesystem::directory_iterator()),
            1);
}

// The link's target is relative to .config/plovex, so "../../dotfiles" is the one in the home
// directory. The new contents and the 0600 mode must land on that file; replacing the path itself
// would turn the link into a plain file.
TEST(Credentials, SaveThroughSymlinkReplacesTargetAndKeepsLink) {
  TempDir home;
  std::string target = home.write("dotfiles/credentials.json", "{}");
  std::filesystem::create_directories(home / ".config/plovex");
  std::string link = home / ".config/plovex/credentials.json";
  std::filesystem::create_symlink("../../dotfiles/credentials.json", link);
  ASSERT_TRUE(storeAt(home).Save({"h", "t"}));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readWhole(target), "{\n  \"host\": \"h\",\n  \"token\": \"t\"\n}");
  EXPECT_EQ(modeOf(target), 0600u);
}

TEST(Credentials, FailedSaveLeavesEarlierFileIntact) {
  TempDir home;
  ASSERT_TRUE(storeAt(home).Save({"h", "good"}));
  std::string file = home / ".config/plovex/credentials.json";
  std::string before = readWhole(file);

  // A disk that fills up after the first five bytes of the new file.
  platform::AtomicWriteOps failing = platform::realAtomicWriteOps();
  // The first call writes five bytes at most and returns a short count; the call for the rest
  // finds the offset at 5 and fails with ENOSPC. lseek by 0 reads the offset without moving it, so
  // the lambda needs no state of its own. The other operations stay real.
  failing.write = [](int fd, const void* data, size_t size) -> ssize_t {
    if (::lseek(fd, 0, SEEK_CUR) >= 5) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, size < 5 ? size : 5);
  };
  CredentialStore store([&home]() -> base::Result<std::string> { return home.path(); }, failing);
  auto saved = store.Save({"h", "replacement"});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("write credentials: "))
      << saved.error().message();
  EXPECT_EQ(readWhole(file), before);
  // The partly written file must be cleaned up as well, leaving just the earlier one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".config/plovex"),
                          std::filesystem::directory_iterator()),
            1);
}

// Deleting what is already gone is a success, and the directory stays.
TEST(Credentials, DeleteTwiceSucceeds) {
  TempDir home;
  auto store = storeAt(home);
  ASSERT_TRUE(store.Save({"h", "t"}));
  EXPECT_TRUE(store.Delete());
  EXPECT_TRUE(store.Delete());
  EXPECT_FALSE(std::filesystem::exists(home / ".config/plovex/credentials.json"));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/plovex"));
}

// A plain file stands where the directory should be, so all four operations fail at the same step
// with the same prefix, Delete and Path included.
TEST(Credentials, EveryOperationReportsDirectoryProblems) {
  TempDir home;
  home.write(".config/plovex", "a plain file");
  auto store = storeAt(home);
  std::vector<std::string> messages = {
      store.Load().error().message(), store.Save({"h", "t"}).error().message(),
      store.Delete().error().message(), store.Path().error().message()};
  for (const std::string& message : messages) {
    EXPECT_TRUE(message.starts_with("create config directory: ")) << message;
  }

  // The reason given by the home lookup is kept, behind a prefix of its own.
  CredentialStore homeless([]() -> base::Result<std::string> { return base::fail("no home"); });
  EXPECT_EQ(homeless.Load().error().message(), "get home directory: no home");
}

CredentialStore storeWithConfigHome(const TempDir& home, std::string configHome) {
  return CredentialStore([&home]() -> base::Result<std::string> { return home.path(); },
                         std::move(configHome));
}

TEST(Credentials, ConfigHomeIsHonouredWhenAbsolute) {
  struct Case {
    std::string name;
    std::string configHome;  // relative to the home directory unless it is "relative"
    std::string file;        // where Save writes, relative to the home directory
  };
  const Case cases[] = {
      {"absolute", "xdg", "xdg/plovex/credentials.json"},
      {"the usual place spelled out", ".config", ".config/plovex/credentials.json"},
      {"relative values are ignored", "relative", ".config/plovex/credentials.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // The marker "relative" passes a bare "xdg", which is not absolute, so the store falls back to
    // .config in the home directory. Other values become absolute paths below the temporary home.
    std::string configHome = c.configHome == "relative" ? "xdg" : home / c.configHome;
    auto store = storeWithConfigHome(home, configHome);
    ASSERT_TRUE(store.Save({"h", "t"}));
    EXPECT_EQ(readWhole(home / c.file), "{\n  \"host\": \"h\",\n  \"token\": \"t\"\n}");
    EXPECT_EQ(*store.Path(), home / c.file);
    auto loaded = store.Load();
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ((*loaded)->Token, "t");
    ASSERT_TRUE(store.Delete());
    EXPECT_FALSE(std::filesystem::exists(home / c.file));
  }
}

// Follows a file from the old place to the new one. While the old file is the only one, Path and
// Load use it; Save writes the new place and removes the old file; from then on the new place is
// preferred.
TEST(Credentials, AFileAtTheOldPlaceIsReadAndMovedByTheNextSave) {
  TempDir home;
  std::string old = home.write(".config/plovex/credentials.json", R"({"host":"h","token":"old"})");
  ::chmod(old.c_str(), 0600);
  auto store = storeWithConfigHome(home, home / "xdg");
  EXPECT_EQ(*store.Path(), old);
  auto loaded = store.Load();
  ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "none" : loaded.error().message());
  EXPECT_EQ((*loaded)->Token, "old");

  ASSERT_TRUE(store.Save({"h", "new"}));
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(readWhole(home / "xdg/plovex/credentials.json"),
            "{\n  \"host\": \"h\",\n  \"token\": \"new\"\n}");
  EXPECT_EQ(*store.Path(), home / "xdg/plovex/credentials.json");

  // A file at the new place wins over one left at the old place.
  home.write(".config/plovex/credentials.json", R"({"host":"h","token":"stale"})");
  EXPECT_EQ((*store.Load())->Token, "new");
  // Logging out leaves neither.
  ASSERT_TRUE(store.Delete());
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_FALSE(std::filesystem::exists(home / "xdg/plovex/credentials.json"));
}

// Delete must remove both the link and the file at the end of the chain, since removing the link
// alone would leave the token on disk. In the second case the path leads to links/a, whose target
// is relative to links, and so to dotfiles/c.json.
TEST(Credentials, DeleteThroughSymlinkLeavesNoTokenBehind) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it names
    std::string target;  // the file the chain ends at; empty: the link dangles
  };
  const Case cases[] = {
      {"one link",
       {{".config/plovex/credentials.json", "../../dotfiles/credentials.json"}},
       "dotfiles/credentials.json"},
      {"a chain of links",
       {{".config/plovex/credentials.json", "../../links/a"}, {"links/a", "../dotfiles/c.json"}},
       "dotfiles/c.json"},
      {"a dangling link", {{".config/plovex/credentials.json", "../../nowhere/c.json"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::filesystem::create_directories(home / ".config/plovex");
    std::filesystem::create_directories(home / "links");
    std::filesystem::create_directories(home / "dotfiles");
    for (const auto& [link, names] : c.links) std::filesystem::create_symlink(names, home / link);
    auto store = storeAt(home);
    // A dangling link has no file to fill or check, so that case tests Delete on the link alone.
    if (!c.target.empty()) {
      ASSERT_TRUE(store.Save({"h", "secret-token"}));
      EXPECT_EQ(readWhole(home / c.target),
                "{\n  \"host\": \"h\",\n  \"token\": \"secret-token\"\n}");
    }
    ASSERT_TRUE(store.Delete());
    // symlink_status looks at the link itself; a plain exists() follows it and would report a
    // leftover dangling link as absent.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(home / ".config/plovex/credentials.json")));
    if (!c.target.empty()) {
      EXPECT_FALSE(std::filesystem::exists(home / c.target));
    }
    auto loaded = store.Load();
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->has_value());
    // The directories the links led through are the user's and stay.
    EXPECT_TRUE(std::filesystem::is_directory(home / "dotfiles"));
  }
}

TEST(Credentials, UnusableFilesNameThemselvesInTheWarning) {
  TempDir home;
  auto store = storeAt(home);
  std::string file = home.write(".config/plovex/credentials.json", "{oops");
  auto parsed = store.Load();
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(cliauth::isUnusableCredentialFile(parsed.error()));
  // The middle part is taken from parseCredentials, so the test fixes the shape of the warning
  // without fixing the parser's wording.
  EXPECT_EQ(cliauth::unusableFileWarning(parsed.error()),
            "Warning: ignoring " + file + ": " +
                cliauth::parseCredentials("{oops").error().message() +
                " (run: plovex-cli login)\n");

  std::filesystem::remove(file);
  // A directory at the file's path can't be read as a file, which gives the second kind of
  // unusable file: one that fails on reading rather than parsing.
  std::filesystem::create_directory(file);
  auto unreadable = store.Load();
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(cliauth::unusableFileWarning(unreadable.error()),
            "Warning: ignoring " + file + ": Is a directory (run: plovex-cli login)\n");

  CredentialStore homeless([]() -> base::Result<std::string> { return base::fail("no home"); });
  auto noHome = homeless.Load();
  ASSERT_FALSE(noHome);
  // A failed home lookup concerns no particular file, so the error is not of this kind and its
  // warning is empty.
  EXPECT_FALSE(cliauth::isUnusableCredentialFile(noHome.error()));
  EXPECT_EQ(cliauth::unusableFileWarning(noHome.error()), "");
}

}  // namespace
