// The address that the service hands out for device sign-in reaches the
// browser as one untouched argument, or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using e2e::Cli;
using e2e::ScriptedServer;

const std::string kToken = "tok-e2e-device-3b9e55c1a4";
const std::string kUserCode = "WXYZ-2345";

// Waits (bounded) for a file that another process writes.
bool appears(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The recorded argument list, one NUL-terminated argument after another.
std::vector<std::string> argumentsIn(const std::string& record) {
  std::vector<std::string> arguments;
  for (size_t start = 0; start < record.size();) {
    size_t end = record.find('\0', start);
    arguments.push_back(record.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

TEST(FaultBrowserE2E, VerificationAddressIsOneUntouchedArgumentOrNothing) {
  testing_support::TempDir tools;
  const std::string record = tools / "arguments";
  const std::string pwned = tools / "pwned";
  // Writes its arguments, then makes the record appear whole.
  std::string recorder =
      tools.write("recorder.sh",
                  "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\"\n"
                  "mv \"$0.tmp\" \"$RECORD\"\n");
  ::chmod(recorder.c_str(), 0755);

  struct Case {
    std::string uri;
    bool opened;
  };
  const Case cases[] = {
      {"http://127.0.0.1/device x \"q\" 'y' $(touch " + pwned + ") ; touch " + pwned + " `id`",
       true},
      {"file:///etc/passwd", false},
      {"-x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::filesystem::remove(record);
    ScriptedServer service;
    service.script(
        "/api/v1/auth/device",
        {200, R"({"device_code":"dev-1","user_code":")" + kUserCode + R"(","verification_uri":)" +
                  nlohmann::json(c.uri).dump() + R"(,"expires_in":60,"interval":1})"});
    service.script("/api/v1/auth/token",
                   {200, R"({"access_token":")" + kToken + R"(","token_type":"bearer"})"});
    service.script("/api/v1/me", {200, R"({"user":{"id":7,"email":"dev@plovex.test"}})"});

    Cli cli;
    cli.env["BROWSER"] = recorder;
    cli.env["RECORD"] = record;
    auto login = cli.run({"login", "--device-code", "--host", service.host()});
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(login.err, "\nTo sign in, visit: " + c.uri + "\nAnd enter code:   " + kUserCode +
                             "\n\nWaiting for authorization... done!\n");
    EXPECT_EQ(login.out, "Logged in as dev@plovex.test\n");
    EXPECT_FALSE(e2e::mentions(login, kToken));

    if (c.opened) {
      ASSERT_TRUE(appears(record));
      EXPECT_EQ(argumentsIn(testing_support::readWhole(record)),
                std::vector<std::string>{c.uri + "?code=" + kUserCode});
    } else {
      // Sign-in waited a second after the browser would have started; give
      // a slow recorder a little longer before calling it never started.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_FALSE(std::filesystem::exists(record));
    }
    EXPECT_FALSE(std::filesystem::exists(pwned)) << "the address went through a shell";
  }
}

}  // namespace
