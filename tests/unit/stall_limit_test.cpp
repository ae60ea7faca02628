/*
 * Checks how an optional text setting becomes a limit in seconds: one table of accepted values
 * with their counts, one of refused values with the exact error message.
 */
#include "platform/stall_limit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(StallLimit, ReadsWholeSecondsUnsetOrEmptyGivesTheDefault) {
  struct Case {
    std::optional<std::string> value;
    long long seconds;
  };
  const Case cases[] = {
      {std::nullopt, 60}, {"", 60}, {"0", 0}, {"1", 1}, {"007", 7}, {"31536000", 31536000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    auto limit = platform::stallLimitFrom(c.value);
    // Stops the test on an error, since count() below needs a value.
    ASSERT_TRUE(limit) << limit.error().message();
    EXPECT_EQ(limit->count(), c.seconds);
  }
}

TEST(StallLimit, RefusesAnythingElseNamingTheValue) {
  struct Case {
    std::string value;
    std::string shown;  // as the message quotes it
  };
  // The first case is one past the largest accepted value. In the last, the explicit length 3
  // keeps the NUL, and splitting the literal stops "\0" and "2" from merging into one octal
  // escape.
  const Case cases[] = {
      {"31536001", "\"31536001\""},
      {"-1", "\"-1\""},
      {"+5", "\"+5\""},
      {"1.5", "\"1.5\""},
      {"10s", "\"10s\""},
      {" 10", "\" 10\""},
      {"10\n", "\"10\\n\""},
      {"abc", "\"abc\""},
      {"99999999999999999999999", "\"99999999999999999999999\""},
      {std::string("1\0"
                   "2",
                   3),
       "\"1\\x002\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto limit = platform::stallLimitFrom(c.value);
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error().message(),
              "PLOVEX_TIMEOUT must be a whole number of seconds from 0 (no limit) to 31536000, "
              "not " +
                  c.shown);
  }
}

}  // namespace
