// The credential file under concurrent and failing saves of the built client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;
using e2e::ProcessResult;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

ProcessResult passwordLogin(const Cli& cli, const DevServer& server, const std::string& host) {
  return cli.run({"login", "--password", "--host", host},
                 server.email + "\n" + server.password + "\n");
}

// Two sign-ins to two services race to save into one home: the file always
// holds one whole sign-in, never a mix or a torn write.
TEST(FaultCredentialsE2E, ConcurrentLoginsNeverTearTheFile) {
  DevServer first;
  DevServer second;
  // Saves of different lengths, so that one written over the other in place
  // would show.
  const std::string secondHost = "localhost" + second.host.substr(second.host.find(':'));
  Cli cli;
  const std::string dir = cli.home / ".config/plovex";
  const std::string file = dir + "/credentials.json";
  const std::regex layout("\\{\n  \"host\": \"([^\"]+)\",\n  \"token\": \"([^\"]+)\"\n\\}");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ProcessResult a, b;
    std::thread other([&] { b = passwordLogin(cli, second, secondHost); });
    a = passwordLogin(cli, first, first.host);
    other.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;

    std::string stored = testing_support::readWhole(file);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stored, m, layout)) << stored;
    EXPECT_TRUE(m[1] == first.host || m[1] == secondHost) << stored;
    // The token is the one that host issued: it signs in there.
    auto list = cli.run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    for (const auto* run : {&a, &b, &list}) EXPECT_FALSE(e2e::mentions(*run, m[2].str()));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"credentials.json"});
    if (round == 0) {
      // Made by the sign-in in a fresh home: owner only, parents included.
      EXPECT_EQ(modeOf(cli.home / ".config"), 0700u);
      EXPECT_EQ(modeOf(dir), 0700u);
      EXPECT_EQ(modeOf(file), 0600u);
    }
  }
}

// A save that cannot happen leaves the earlier sign-in as it was. Run as an
// unprivileged user, since root may write anywhere.
TEST(FaultCredentialsE2E, FailedSaveKeepsTheOldFile) {
  DevServer server;
  Cli cli;
  cli.wrapper = e2e::unprivileged();
  const std::string old = R"({"host":"old.example","token":"old-token"})";
  const std::string dir = cli.home / ".config/plovex";
  cli.storeCredentials(old);
  for (const std::string& path : {cli.home.path(), cli.home / ".config"}) {
    ::chmod(path.c_str(), 0755);
  }
  ::chmod((dir + "/credentials.json").c_str(), 0644);
  ::chmod(dir.c_str(), 0555);

  auto login = passwordLogin(cli, server, server.host);
  EXPECT_EQ(login.status, 1);
  // Answers from a pipe are not prompted for.
  EXPECT_EQ(login.out, "");
  std::string prefix =
      "Error: saving credentials: write credentials: create " + dir + "/.credentials.json.tmp-";
  EXPECT_TRUE(login.err.starts_with(prefix)) << login.err;
  EXPECT_TRUE(login.err.ends_with(": Permission denied\n")) << login.err;
  EXPECT_EQ(testing_support::readWhole(dir + "/credentials.json"), old);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"credentials.json"});
  EXPECT_FALSE(e2e::mentions(login, server.password));
}

}  // namespace
