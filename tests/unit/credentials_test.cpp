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

mode_t modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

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
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/plovex"));

  for (std::string bad : {"", "[]", "\"x\"", R"({"host":1})", "{", "{} x"}) {
    SCOPED_TRACE(bad);
    home.write(".config/plovex/credentials.json", bad);
    auto loaded = store.Load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("parse credentials: "))
        << loaded.error().message();
  }
}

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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".config/plovex"),
                          std::filesystem::directory_iterator()),
            1);
}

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
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / ".config/plovex"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(Credentials, DeleteTwiceSucceeds) {
  TempDir home;
  auto store = storeAt(home);
  ASSERT_TRUE(store.Save({"h", "t"}));
  EXPECT_TRUE(store.Delete());
  EXPECT_TRUE(store.Delete());
  EXPECT_FALSE(std::filesystem::exists(home / ".config/plovex/credentials.json"));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".config/plovex"));
}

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

  CredentialStore homeless([]() -> base::Result<std::string> { return base::fail("no home"); });
  EXPECT_EQ(homeless.Load().error().message(), "get home directory: no home");
}

}  // namespace
