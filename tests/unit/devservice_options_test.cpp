#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

TEST(DevServiceOptions, ReadsEveryFlag) {
  auto options = devservice::parseOptions(
      {"--port", "8080", "--email=me@example.test", "--password", "pw", "--api-key=k",
       "--auto-approve", "--device-interval", "0", "--device-expires=30", "--quiet"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->port, 8080);
  EXPECT_EQ(options->email, "me@example.test");
  EXPECT_EQ(options->password, "pw");
  EXPECT_EQ(options->apiKey, "k");
  EXPECT_TRUE(options->autoApprove);
  EXPECT_EQ(options->deviceInterval, 0);
  EXPECT_EQ(options->deviceExpires, 30);
  EXPECT_TRUE(options->quiet);
  EXPECT_FALSE(options->help);

  auto defaults = devservice::parseOptions({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 0);
  EXPECT_EQ(defaults->email, "dev@plovex.test");
  EXPECT_FALSE(defaults->password.has_value());
  EXPECT_FALSE(defaults->apiKey.has_value());
  EXPECT_EQ(defaults->deviceInterval, 5);
  EXPECT_EQ(defaults->deviceExpires, 600);
  EXPECT_TRUE(devservice::parseOptions({"-h"})->help);
}

TEST(DevServiceOptions, RefusesBadFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--port", "65536"}, "invalid value \"65536\" for --port: want 0 to 65535"},
      {{"--port=-1"}, "invalid value \"-1\" for --port: want 0 to 65535"},
      {{"--port", "80x"}, "invalid value \"80x\" for --port: want 0 to 65535"},
      {{"--device-expires", "0"}, "invalid value \"0\" for --device-expires: want 1 to 86400"},
      {{"--device-interval="}, "invalid value \"\" for --device-interval: want 0 to 86400"},
      {{"--port"}, "flag needs a value: --port"},
      {{"--api-key="}, "flag --api-key must not be empty"},
      {{"--quiet=yes"}, "flag --quiet takes no value"},
      {{"--verbose"}, "unknown flag: --verbose"},
      {{"serve"}, "unexpected argument: serve"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto options = devservice::parseOptions(c.args);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.error);
  }
}

}  // namespace
