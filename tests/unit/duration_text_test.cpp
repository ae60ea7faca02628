/*
 * Checks the two directions between duration text such as 1m30s and a number of seconds. Parsing
 * is tested against a table in which -1 marks text that must be refused with a given message, then
 * once more with zero allowed. Formatting has a table of its own.
 */
#include "base/duration_text.h"

#include <gtest/gtest.h>

namespace {

TEST(DurationText, Parse) {
  struct Case {
    const char* text;
    long long seconds;  // -1: refused
    const char* error;
  };
  // Units must go from large to small and appear once, so "30s2m" and "1m1m" are refused, while
  // "1h2m3s" is 3600 + 120 + 3 = 3723. The upper bound is inclusive: 24h passes and one second
  // more does not. Digits too many for a 64-bit number count as too long instead of wrapping
  // round.
  const Case cases[] = {
      {"30s", 30, ""},
      {"2m", 120, ""},
      {"1m30s", 90, ""},
      {"15m", 900, ""},
      {"1h", 3600, ""},
      {"1h2m3s", 3723, ""},
      {"90s", 90, ""},
      {"24h", 86400, ""},
      {"", -1, "use a form like 30s, 2m or 1m30s"},
      {"30", -1, "use a form like 30s, 2m or 1m30s"},
      {"s", -1, "use a form like 30s, 2m or 1m30s"},
      {"30s2m", -1, "use a form like 30s, 2m or 1m30s"},
      {"1m1m", -1, "use a form like 30s, 2m or 1m30s"},
      {"1.5m", -1, "use a form like 30s, 2m or 1m30s"},
      {"-5s", -1, "use a form like 30s, 2m or 1m30s"},
      {" 5s", -1, "use a form like 30s, 2m or 1m30s"},
      {"5d", -1, "use a form like 30s, 2m or 1m30s"},
      {"0s", -1, "must be more than zero"},
      {"0m0s", -1, "must be more than zero"},
      {"24h1s", -1, "longer than 24h0m0s"},
      {"99999999999999999999s", -1, "longer than 24h0m0s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = base::parseDuration(c.text);
    if (c.seconds < 0) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().message(), c.error);
    } else {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
      EXPECT_EQ(parsed->count(), c.seconds);
    }
  }
}

TEST(DurationText, ZeroOnlyWhenAllowed) {
  for (const char* zero : {"0", "0s", "0h0m0s"}) {
    SCOPED_TRACE(zero);
    auto parsed = base::parseDuration(zero, base::ZeroSpan::Allowed);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->count(), 0);
  }
  // A bare number is still no duration, and the bounds stay.
  EXPECT_FALSE(base::parseDuration("5", base::ZeroSpan::Allowed).has_value());
  // The bare "0" is a single exception to the rule that a unit is needed; "00" does not share it.
  EXPECT_FALSE(base::parseDuration("00", base::ZeroSpan::Allowed).has_value());
  EXPECT_FALSE(base::parseDuration("24h1s", base::ZeroSpan::Allowed).has_value());
  EXPECT_EQ(base::parseDuration("0").error().message(), "use a form like 30s, 2m or 1m30s");
}

TEST(DurationText, Text) {
  struct Case {
    long long seconds;
    const char* text;
  };
  // Units above the largest non-zero one are dropped, but those below it stay even at zero: 60
  // gives "1m0s" and 3600 gives "1h0m0s".
  const Case cases[] = {{0, "0s"},      {45, "45s"},      {60, "1m0s"},     {120, "2m0s"},
                        {900, "15m0s"}, {3599, "59m59s"}, {3600, "1h0m0s"}, {3723, "1h2m3s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::durationText(std::chrono::seconds(c.seconds)), c.text);
  }
}

}  // namespace
