#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;

std::string siteDir() { return std::string(PLOVEX_SOURCE_DIR) + "/examples/site"; }

std::string deployedShortId(const e2e::ProcessResult& deployed) {
  std::smatch m;
  if (!std::regex_search(deployed.out, m, std::regex("http://([0-9a-f]{8})\\.localhost:"))) return "";
  return m[1];
}

// Reads from `fd` until the text read ends with `end`, the other side closes
// or nothing comes for ten seconds.
std::string readUntil(int fd, const std::string& end) {
  std::string text;
  while (end.empty() || !text.ends_with(end)) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

// plovex-cli with standard input and standard error on a pseudo-terminal,
// as a person runs it, and standard output on a pipe.
class AtTerminal {
 public:
  AtTerminal(const Cli& cli, const std::vector<std::string>& args) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int out[2];
    if (slave < 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> argv{PLOVEX_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    for (const auto& [name, value] : cli.env) envp.push_back(name + "=" + value);
    std::vector<char*> argvp, envpp;
    for (auto& a : argv) argvp.push_back(a.data());
    for (auto& e : envp) envpp.push_back(e.data());
    argvp.push_back(nullptr);
    envpp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(slave, 0);
      ::dup2(out[1], 1);
      ::dup2(slave, 2);
      ::execve(argvp[0], argvp.data(), envpp.data());
      ::_exit(127);
    }
    ::close(slave);
    ::close(out[1]);
    out_ = out[0];
  }
  ~AtTerminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (master_ >= 0) ::close(master_);
  }
  AtTerminal(const AtTerminal&) = delete;
  AtTerminal& operator=(const AtTerminal&) = delete;

  bool started() const { return pid_ > 0; }
  // What the terminal shows, up to `end`.
  std::string screen(const std::string& end) { return readUntil(master_, end); }
  void type(const std::string& text) {
    ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Standard output to its end, and the exit status.
  int finish(std::string& out) {
    out = readUntil(out_, "");
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int master_ = -1;
  int out_ = -1;
  pid_t pid_ = -1;
};

struct SignedIn : ::testing::Test {
  DevServer server;
  Cli cli;
  std::string shortId;
  void SetUp() override {
    cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + server.apiKey +
                         R"("})");
    auto deployed = cli.run({"deploy", siteDir()});
    ASSERT_EQ(deployed.status, 0) << deployed.err;
    shortId = deployedShortId(deployed);
    ASSERT_FALSE(shortId.empty()) << deployed.out;
  }
  size_t deploymentsOf(const std::string& instance) {
    auto deps = cli.run({"deps", instance});
    EXPECT_EQ(deps.status, 0) << deps.err;
    return static_cast<size_t>(std::count(deps.out.begin(), deps.out.end(), '\n')) - 1;
  }
};

TEST_F(SignedIn, DeployWithTheSiteAfterTheDirectoryRedeploysIt) {
  auto again = cli.run({"deploy", siteDir(), "--site", shortId});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(deployedShortId(again), shortId) << again.out;
  EXPECT_EQ(deploymentsOf(shortId), 2u);
  auto list = cli.run({"list"});
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
}

TEST_F(SignedIn, HelpWordsChangeNothing) {
  std::string credentials = cli.home / ".config/plovex/credentials.json";
  auto logoutHelp = cli.run({"logout", "-h"});
  EXPECT_EQ(logoutHelp.status, 0);
  EXPECT_EQ(logoutHelp.out, "");
  EXPECT_TRUE(logoutHelp.err.starts_with("Usage: plovex-cli logout\n")) << logoutHelp.err;
  EXPECT_TRUE(std::filesystem::exists(credentials));

  for (std::vector<std::string> args : {std::vector<std::string>{"create", "-h"},
                                        {"create", "--help"},
                                        {"rm", shortId, "-help"},
                                        {"deploy", siteDir(), "-h"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto help = cli.run(args);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, "");
  }
  auto list = cli.run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 2) << list.out;
  EXPECT_EQ(deploymentsOf(shortId), 1u);
}

TEST_F(SignedIn, DeleteAsksAtATerminal) {
  const std::string prompt = "Delete instance " + shortId + "? [y/N] ";
  {
    AtTerminal run(cli, {"rm", shortId});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("n\n");
    EXPECT_EQ(run.screen("Not deleted.\r\n"), "n\r\nNot deleted.\r\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 1);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(cli.run({"show", shortId}).status, 0);
  {
    AtTerminal run(cli, {"delete", shortId});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.screen(prompt), prompt);
    run.type("yes\n");
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(out, "Instance \"" + shortId + "\" deleted.\n");
  }
  EXPECT_EQ(cli.run({"show", shortId}).status, 1);
}

TEST_F(SignedIn, DeleteWithYesOrFromAScriptDoesNotAsk) {
  auto again = cli.run({"create"});
  ASSERT_EQ(again.status, 0) << again.err;
  std::string second = again.out.substr(std::string("Instance created: ").size(), 8);
  {
    AtTerminal run(cli, {"rm", "--yes", shortId});
    ASSERT_TRUE(run.started());
    std::string out;
    EXPECT_EQ(run.finish(out), 0);
    EXPECT_EQ(out, "Instance \"" + shortId + "\" deleted.\n");
  }
  auto scripted = cli.run({"rm", second}, "n\n");  // standard input is a pipe
  EXPECT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_EQ(scripted.err, "");
  EXPECT_EQ(cli.run({"list"}).out, "No instances found.\n");
}

TEST_F(SignedIn, ARefusedSignInSaysWhatToDo) {
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":"expired"})");
  auto list = cli.run({"list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_TRUE(list.err.starts_with("Error: failed to list instances: ")) << list.err;
  EXPECT_TRUE(list.err.ends_with("\nYour sign-in is no longer valid. Run: plovex-cli login\n"))
      << list.err;
}

TEST(CommandLineE2E, VersionFromTheBuild) {
  Cli cli;
  for (std::string form : {"version", "--version", "-V"}) {
    auto version = cli.run({form});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "plovex-cli " PLOVEX_PROJECT_VERSION "\n");
    EXPECT_EQ(version.err, "");
  }
}

TEST(CommandLineE2E, CreateHelpSendsNoRequest) {
  e2e::ScriptedServer server;
  Cli cli;
  cli.storeCredentials(R"({"host":")" + server.host() + R"(","token":"t"})");
  auto help = cli.run({"create", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err,
            "Usage: plovex-cli create [flags]\n\nCreate a new instance.\n\nFlags:\n"
            "  -json\n    \tPrint the result as one JSON document\n");
  auto tooMany = cli.run({"show", "a", "b"});
  EXPECT_EQ(tooMany.status, 2);
  EXPECT_TRUE(tooMany.err.starts_with("Error: too many arguments: b\nUsage: plovex-cli show"))
      << tooMany.err;
  EXPECT_TRUE(server.seen().empty());
}

}  // namespace
