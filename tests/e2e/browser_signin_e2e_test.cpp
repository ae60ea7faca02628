/*
 * Runs the login command against a dev server with a script standing in for the browser, which the
 * command finds through BROWSER and starts with the sign-in address as its argument. One test lets
 * headless Chromium complete the sign-in and checks the messages, the stored file and its modes;
 * the other has the callback answered first with a wrong state. Both have the dev server approve
 * by itself, as nobody is there to press a button.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::DevServer;

std::string writeScript(const testing_support::TempDir& dir, const std::string& name,
                        const std::string& text) {
  std::string path = dir.write(name, text);
  ::chmod(path.c_str(), 0755);
  return path;
}

mode_t modeOf(const std::string& path) {
  // Zeroed so that a failed stat gives mode 0, which matches neither of the expected modes.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Stops the headless browser that the wrapper started, by its process group.
void stopBrowser(const std::string& pidFile) {
  std::ifstream in(pidFile);
  pid_t pid = 0;
  // Without a readable pid there is no browser to stop. Zero must not reach kill, where it would
  // address the test's own process group.
  if (!(in >> pid) || pid <= 0) return;
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  // Signal 0 only probes whether the process exists. It gets up to 50 times 100 ms, five seconds,
  // to exit before it is killed outright.
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

TEST(BrowserSignInE2E, HeadlessChromiumApprovesAndTheTokenIsSaved) {
  ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is missing: run scripts/setup";
  DevServer server({"--auto-approve", "--device-expires", "5"});
  Cli cli;
  testing_support::TempDir tools;
  std::string pidFile = tools / "browser.pid";
  // The shell writes its own pid and then exec puts Chromium in its place under the same pid, so
  // the file stays right for stopBrowser.
  std::string wrapper = writeScript(tools, "browser.sh",
                                    "#!/bin/sh\n"
                                    "echo $$ > \"$BROWSER_PID_FILE\"\n"
                                    "exec /usr/bin/chromium --headless --no-sandbox --disable-gpu "
                                    "--no-first-run --disable-background-networking "
                                    "--disable-component-update --disable-sync "
                                    "--disable-dev-shm-usage --user-data-dir=\"$BROWSER_PROFILE\" "
                                    "\"$1\"\n");
  cli.env["BROWSER"] = wrapper;
  cli.env["BROWSER_PID_FILE"] = pidFile;
  cli.env["BROWSER_PROFILE"] = tools / "profile";

  auto login = cli.run({"login", "--host", server.host});
  // Comes before the assertion, which returns from the test on failure and would leave the browser
  // running.
  stopBrowser(pidFile);
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  // The instructions go to standard error; standard output holds the result.
  EXPECT_TRUE(std::regex_match(
      login.err, std::regex("Opening browser to log in\\.\\.\\.\n"
                            "If the browser didn't open, visit:\n"
                            "  http://" +
                            server.host +
                            "/authorize\\?response_type=code&redirect_uri=http://127\\.0\\.0\\.1:"
                            "\\d+/callback&state=[0-9a-f]{32}"
                            "&code_challenge=[A-Za-z0-9_-]{43}&code_challenge_method=S256\n")))
      << login.err;
  EXPECT_EQ(login.out, "Logged in as " + server.email + "\n");

  std::string dir = cli.home / ".config/plovex";
  std::string stored = testing_support::readWhole(dir + "/credentials.json");
  EXPECT_TRUE(std::regex_match(stored, std::regex("\\{\n  \"host\": \"" + server.host +
                                                  "\",\n  \"token\": \"[^\"]+\"\n\\}")))
      << stored;
  EXPECT_EQ(modeOf(dir + "/credentials.json"), 0600u);
  EXPECT_EQ(modeOf(dir), 0700u);
  // The value starts nine characters after the t of token: five for the word, four for the quotes,
  // colon and space. Its first eight characters are searched for.
  EXPECT_FALSE(e2e::mentions(login, stored.substr(stored.find("token") + 9, 8)))
      << "the token must never be printed";
  EXPECT_EQ(cli.run({"list"}).status, 0);
}

TEST(BrowserSignInE2E, WrongStateIsRefusedAndTheRightOneStillSignsIn) {
  DevServer server({"--auto-approve"});
  Cli cli;
  testing_support::TempDir tools;
  // A "browser" that lets a neighbour answer the callback first with a state
  // of its own, then visits the authorize page, which approves at once.
  std::string fake = writeScript(
      tools, "wrong-state.sh",
      "#!/bin/sh\n"
      "redirect=$(printf '%s' \"$1\" | sed 's/.*redirect_uri=\\([^&]*\\).*/\\1/')\n"
      "curl -s -o /dev/null -w '%{http_code}' \"$redirect?code=stolen&state=not-yours\" "
      "> \"$0.status\"\n"
      "curl -s -L -o /dev/null \"$1\"\n");
  cli.env["BROWSER"] = fake;

  auto login = cli.run({"login", "--host", server.host});
  ASSERT_EQ(login.status, 0) << login.out << login.err;
  // The script saves the status of its forged request beside itself, as $0 is its own path. The
  // 400 shows that the wrong state was refused, and the successful login that the command went on
  // waiting.
  EXPECT_EQ(testing_support::readWhole(fake + ".status"), "400");
  EXPECT_EQ(login.err.find("Browser login failed"), std::string::npos) << login.err;
  EXPECT_TRUE(login.err.starts_with("Opening browser to log in...\n")) << login.err;
  EXPECT_EQ(login.out, "Logged in as " + server.email + "\n");
}

}  // namespace
