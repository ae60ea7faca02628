/*
 * Checks how the server's command line is turned into a set of options or into an error text. A
 * value may follow its flag as the next argument or after an equals sign; sizes and durations have
 * small grammars of their own, tried here with tables of accepted and refused texts. The two
 * helpers rebuild the full error message around a given value, so the rows for bad sizes and
 * durations need only name that value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace {

TEST(DevServiceOptions, ReadsEveryFlag) {
  auto options = devservice::parseOptions(
      {"--port", "8080", "--email=me@example.test", "--password", "pw", "--api-key=k",
       "--auto-approve", "--device-interval", "0", "--device-expires=30", "--quiet",
       "--max-storage", "3M", "--build-time", "1m30s"});
  ASSERT_TRUE(options) << options.error();
  EXPECT_EQ(options->port, 8080);
  EXPECT_EQ(options->email, "me@example.test");
  EXPECT_EQ(options->password, "pw");
  EXPECT_EQ(options->apiKey, "k");
  EXPECT_TRUE(options->autoApprove);
  EXPECT_EQ(options->deviceInterval, 0);
  EXPECT_EQ(options->deviceExpires, 30);
  EXPECT_TRUE(options->quiet);
  EXPECT_EQ(options->maxStorageBytes, 3u * 1024 * 1024);
  EXPECT_EQ(options->buildTimeSeconds, 90);
  EXPECT_FALSE(options->help);

  auto defaults = devservice::parseOptions({});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->port, 0);
  EXPECT_EQ(defaults->email, "dev@plovex.test");
  // Password and key are optionals, so a caller can tell a flag that was not given from one that
  // was.
  EXPECT_FALSE(defaults->password.has_value());
  EXPECT_FALSE(defaults->apiKey.has_value());
  EXPECT_EQ(defaults->deviceInterval, 5);
  EXPECT_EQ(defaults->deviceExpires, 600);
  EXPECT_EQ(defaults->maxStorageBytes, 256u * 1024 * 1024);
  EXPECT_EQ(defaults->autoApprove, false);
  EXPECT_EQ(defaults->buildTimeSeconds, 0);
  EXPECT_TRUE(devservice::parseOptions({"-h"})->help);

  struct Size {
    std::string text;
    uint64_t bytes;
  };
  // Units are powers of 1024, with or without the iB ending, and a bare number is bytes: 2KiB is
  // 2048. 1024G, which is 1ull << 40, is the largest size accepted.
  const Size sizes[] = {{"0", 0},           {"4096", 4096},       {"1K", 1024},
                        {"2KiB", 2048},     {"256M", 256u << 20}, {"1MiB", 1u << 20},
                        {"2G", 2ull << 30}, {"1024G", 1ull << 40}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.text);
    auto parsed = devservice::parseOptions({"--max-storage=" + size.text});
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->maxStorageBytes, size.bytes);
  }

  struct Duration {
    std::string text;
    int64_t seconds;
  };
  // Parts add up: 1h1s is 3600 + 1 = 3601. Seconds may pass 59, as in 90s, and a bare 0 needs no
  // unit. 24h is the upper bound and still accepted.
  const Duration durations[] = {{"0", 0},       {"0s", 0},     {"5s", 5},
                                {"2m", 120},    {"1m30s", 90}, {"1h", 3600},
                                {"1h1s", 3601}, {"90s", 90},   {"24h", 86400}};
  for (const Duration& duration : durations) {
    SCOPED_TRACE(duration.text);
    auto parsed = devservice::parseOptions({"--build-time=" + duration.text});
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->buildTimeSeconds, duration.seconds);
  }
}

std::string durationError(const std::string& value) {
  return "invalid value \"" + value +
         "\" for --build-time: want a duration such as 0, 5s, 2m or 1m30s, at most 24h";
}

std::string storageError(const std::string& value) {
  return "invalid value \"" + value +
         "\" for --max-storage: want a byte count with an optional unit K, M or G, at most 1024G";
}

TEST(DevServiceOptions, RefusesBadFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Several rows lie just past a bound: 65536 for a port, 1025G, and 24h1s, which is 86401
  // seconds. A duration other than 0 needs a unit, and its units have to fall in size without
  // repeating, so 30s1m and 1m1m fail. An empty value still counts as given: it gets a message
  // about the value, not "flag needs a value".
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
      {{"--max-storage", "1025G"}, storageError("1025G")},
      {{"--max-storage", "5T"}, storageError("5T")},
      {{"--max-storage", "M"}, storageError("M")},
      {{"--max-storage", "-1"}, storageError("-1")},
      {{"--max-storage", "1 M"}, storageError("1 M")},
      {{"--build-time", "5"}, durationError("5")},
      {{"--build-time", ""}, durationError("")},
      {{"--build-time", "s"}, durationError("s")},
      {{"--build-time", "30s1m"}, durationError("30s1m")},
      {{"--build-time", "1m1m"}, durationError("1m1m")},
      {{"--build-time", "1.5s"}, durationError("1.5s")},
      {{"--build-time", "-1s"}, durationError("-1s")},
      {{"--build-time", "2d"}, durationError("2d")},
      {{"--build-time", "24h1s"}, durationError("24h1s")},
      {{"--build-time"}, "flag needs a value: --build-time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto options = devservice::parseOptions(c.args);
    ASSERT_FALSE(options);
    EXPECT_EQ(options.error(), c.error);
  }
}

}  // namespace
