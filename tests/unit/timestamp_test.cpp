/*
 * Pins down how a Timestamp is read from RFC 3339 text and written back in three forms: the short
 * display form, the canonical RFC 3339 form, and a fixed-size buffer for whole seconds in UTC.
 * Most checks are tables of cases run in a loop, with the input traced so that a failure names its
 * case. The formatting tests build on the parser or on hand-filled Timestamps, and the buffer test
 * takes formatRfc3339 as its reference. A Timestamp holds wall-clock fields plus an offset in
 * seconds, and the tests expect those fields to survive without being shifted to UTC.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::Timestamp;

TEST(Timestamp, DefaultIsTheZeroTime) {
  const Timestamp zero;
  // The default is the first day of year 1, so month and day start at 1 and not 0. The extra
  // parentheses keep the preprocessor from splitting the braced list at its commas into several
  // macro arguments.
  EXPECT_EQ(zero, (Timestamp{1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(base::shortTime(zero), "0001-01-01 00:00");
}

TEST(ParseRfc3339, ReadsFieldsAndKeepsTheOffset) {
  struct Case {
    std::string text;
    Timestamp want;
    std::string shortForm;
  };
  // Offsets are signed seconds: "+05:30" becomes 5 * 3600 + 1800 = 19800. In "-00:30" the sign has
  // to reach the minutes although the hour is zero, giving -1800. A fraction is scaled to
  // nanoseconds, so ".5" becomes 500000000.
  const Case cases[] = {
      {"2024-03-05T14:07:09Z", {2024, 3, 5, 14, 7, 9, 0, 0}, "2024-03-05 14:07"},
      {"2024-03-05t14:07:09z", {2024, 3, 5, 14, 7, 9, 0, 0}, "2024-03-05 14:07"},
      {"2024-03-05T23:59:59-08:00", {2024, 3, 5, 23, 59, 59, 0, -8 * 3600}, "2024-03-05 23:59"},
      {"2024-03-06T05:30:00+05:30", {2024, 3, 6, 5, 30, 0, 0, 5 * 3600 + 1800}, "2024-03-06 05:30"},
      {"2024-03-06T05:30:00-00:30", {2024, 3, 6, 5, 30, 0, 0, -1800}, "2024-03-06 05:30"},
      {"2024-01-02T03:04:05.5Z", {2024, 1, 2, 3, 4, 5, 500000000, 0}, "2024-01-02 03:04"},
      {"2024-01-02T03:04:05.123456789+01:00",
       {2024, 1, 2, 3, 4, 5, 123456789, 3600},
       "2024-01-02 03:04"},
      // Digits below a nanosecond are dropped.
      {"2024-01-02T03:04:05.1234567891Z", {2024, 1, 2, 3, 4, 5, 123456789, 0}, "2024-01-02 03:04"},
      {"2024-02-29T00:00:00Z", {2024, 2, 29, 0, 0, 0, 0, 0}, "2024-02-29 00:00"},
      {"2000-02-29T00:00:00Z", {2000, 2, 29, 0, 0, 0, 0, 0}, "2000-02-29 00:00"},
      {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01 00:00"},
      {"9999-12-31T23:59:59+23:59",
       {9999, 12, 31, 23, 59, 59, 0, 23 * 3600 + 59 * 60},
       "9999-12-31 23:59"},
      {"0001-01-01T00:00:00Z", Timestamp{}, "0001-01-01 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<Timestamp> got = base::parseRfc3339(c.text);
    // The value is dereferenced below, so a failed parse has to end the test here. That also skips
    // the remaining cases.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.want);
    EXPECT_EQ(base::shortTime(*got), c.shortForm);
  }
}

TEST(ParseRfc3339, RejectsMalformedAndOutOfRangeTexts) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Messages are compared in full. Each starts with the whole input in quotes; a "cannot parse"
  // message then quotes the text from the failing field to the end, as with "4-01T00:00:00Z" for a
  // one-digit month. Expected texts are raw strings, so the `\n` in the line-feed case is a
  // backslash and an n: the parser must escape the byte it quotes. 1900 has no 29 February, being
  // divisible by 100 but not by 400.
  const Case cases[] = {
      {"", R"(parsing time "": cannot parse "" as year)"},
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {"2024-00-01T00:00:00Z", R"(parsing time "2024-00-01T00:00:00Z": month out of range)"},
      {"2023-02-29T00:00:00Z", R"(parsing time "2023-02-29T00:00:00Z": day out of range)"},
      {"1900-02-29T00:00:00Z", R"(parsing time "1900-02-29T00:00:00Z": day out of range)"},
      {"2024-04-31T00:00:00Z", R"(parsing time "2024-04-31T00:00:00Z": day out of range)"},
      {"2024-04-00T00:00:00Z", R"(parsing time "2024-04-00T00:00:00Z": day out of range)"},
      {"2024-04-01T24:00:00Z", R"(parsing time "2024-04-01T24:00:00Z": hour out of range)"},
      {"2024-04-01T00:60:00Z", R"(parsing time "2024-04-01T00:60:00Z": minute out of range)"},
      {"2024-04-01T00:00:60Z", R"(parsing time "2024-04-01T00:00:60Z": second out of range)"},
      {"2024-04-01T00:00:00+24:00",
       R"(parsing time "2024-04-01T00:00:00+24:00": time zone offset hour out of range)"},
      {"2024-04-01T00:00:00+01:60",
       R"(parsing time "2024-04-01T00:00:00+01:60": time zone offset minute out of range)"},
      // Of the usual length and shape, with a byte that is not a digit.
      {"2024-0a-01T00:00:00Z",
       R"(parsing time "2024-0a-01T00:00:00Z": cannot parse "0a-01T00:00:00Z" as month)"},
      {"2024-04-01T00:00:0 Z",
       R"(parsing time "2024-04-01T00:00:0 Z": cannot parse "0 Z" as second)"},
      {"2024-4-01T00:00:00Z",
       R"(parsing time "2024-4-01T00:00:00Z": cannot parse "4-01T00:00:00Z" as month)"},
      {"2024-04-01 00:00:00Z",
       R"(parsing time "2024-04-01 00:00:00Z": cannot parse " 00:00:00Z" as "T")"},
      {"2024-04-01T00:00:00",
       R"(parsing time "2024-04-01T00:00:00": cannot parse "" as time zone offset)"},
      {"2024-04-01T00:00:00.Z",
       R"(parsing time "2024-04-01T00:00:00.Z": cannot parse "Z" as fractional second)"},
      {"2024-04-01T00:00:00+0100",
       R"(parsing time "2024-04-01T00:00:00+0100": cannot parse "+0100" as time zone offset)"},
      {"2024-04-01T00:00:00ZX", R"(parsing time "2024-04-01T00:00:00ZX": extra text: "X")"},
      {"2024-04-01T00:00:00Z\n", R"(parsing time "2024-04-01T00:00:00Z\n": extra text: "\n")"},
      {"+2024-04-01T00:00:00Z",
       R"(parsing time "+2024-04-01T00:00:00Z": cannot parse "+2024-04-01T00:00:00Z" as year)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    base::Result<Timestamp> got = base::parseRfc3339(c.text);
    // error() may be read only from a failed result, hence the assertion before the message check.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(ShortTime, PadsEveryFieldAsPrintfWould) {
  // Seconds are cut, not rounded: 59.999999999 seconds past 04:05 still shows 04:05. The offset of
  // -3600 neither appears nor shifts the hour.
  EXPECT_EQ(base::shortTime(Timestamp{987, 2, 3, 4, 5, 59, 999999999, -3600}), "0987-02-03 04:05");
  EXPECT_EQ(base::shortTime(Timestamp{0, 12, 31, 23, 59}), "0000-12-31 23:59");
  // Out of the parser's range, but a Timestamp can hold them: no digit is lost.
  EXPECT_EQ(base::shortTime(Timestamp{123456, 100, 7, 0, 0}), "123456-100-07 00:00");
  // As with printf's %04d and %02d, the minus sign counts towards the width: -12 becomes "-012"
  // and -5 fills its two places as "-5".
  EXPECT_EQ(base::shortTime(Timestamp{-12, 1, 1, 0, -5}), "-012-01-01 00:-5");
}

}  // namespace

TEST(FormatRfc3339, WritesTheCanonicalFormInTheTimestampsOffset) {
  struct Case {
    std::string text;       // as read
    std::string formatted;  // as written back
  };
  // The offset is written as it was read, never converted. Zeros are trimmed only at the end of a
  // fraction: ".000001" keeps its leading ones, ".100" shrinks to ".1", and ".000" vanishes
  // together with its point.
  const Case cases[] = {
      {"2024-03-05T07:08:09Z", "2024-03-05T07:08:09Z"},
      {"2024-03-05T07:08:09+05:30", "2024-03-05T07:08:09+05:30"},
      {"2024-03-05T07:08:09-00:45", "2024-03-05T07:08:09-00:45"},
      {"2024-12-31T23:59:59.5-12:00", "2024-12-31T23:59:59.5-12:00"},
      {"2024-01-01T00:00:00.123456789Z", "2024-01-01T00:00:00.123456789Z"},
      {"2024-01-01T00:00:00.000001Z", "2024-01-01T00:00:00.000001Z"},
      // Not canonical on the way in: trailing zeros, a zero offset spelled
      // out, lower-case letters.
      {"2024-01-01T00:00:00.100Z", "2024-01-01T00:00:00.1Z"},
      {"2024-01-01t00:00:00.000z", "2024-01-01T00:00:00Z"},
      {"2024-01-01T00:00:00+00:00", "2024-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = base::parseRfc3339(c.text);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(base::formatRfc3339(*t), c.formatted);
  }
  EXPECT_EQ(base::formatRfc3339(Timestamp{}), "0001-01-01T00:00:00Z");
}

TEST(FormatRfc3339, WritesWholeSecondsInUtcStraightIntoABuffer) {
  // The service's form is written the quick way, as the canonical form;
  // any other time is left to appendRfc3339.
  struct Case {
    Timestamp t;
    bool quick;
  };
  // A time qualifies only if it has no fraction, no offset, and fields that fit their usual
  // widths. Year 12345 or month 100 would make the text 21 bytes long. Year -1 still gives 20, so
  // checking the length alone would not be enough to turn it away.
  const Case cases[] = {
      {{2024, 3, 5, 7, 8, 9, 0, 0}, true},      {{}, true},
      {{9999, 12, 31, 23, 59, 59, 0, 0}, true}, {{2024, 3, 5, 7, 8, 9, 500000000, 0}, false},
      {{2024, 3, 5, 7, 8, 9, 0, 3600}, false},  {{12345, 1, 1, 0, 0, 0, 0, 0}, false},
      {{-1, 1, 1, 0, 0, 0, 0, 0}, false},  // "-001-...", 20 bytes of another shape
      {{2024, 100, 1, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    const std::string canonical = base::formatRfc3339(c.t);
    SCOPED_TRACE(canonical);
    char out[base::utcSecondsBytes];
    ASSERT_EQ(base::writeUtcSeconds(out, c.t), c.quick);
    if (c.quick) {
      // The buffer gets no terminating zero, so its length has to be passed along. Comparing all
      // of it also ties utcSecondsBytes to the canonical length. After a false return its contents
      // are not looked at.
      EXPECT_EQ(std::string(out, sizeof out), canonical);
    }
  }
}
