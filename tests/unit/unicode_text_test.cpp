#include "base/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct TextCase {
  std::string input;
  std::string want;
};

TEST(TrimUnicodeSpace, RemovesWhiteSpacePropertyAtBothEnds) {
  const TextCase cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\r name \r\n", "name"},
      {"\u0085\u00a0name\u2007\u202f\u3000", "name"},
      {"\u1680\u2000\u200a\u2028\u2029\u205fname", "name"},
      {"  two  words  ", "two  words"},
      {"a\u00a0b", "a\u00a0b"},
      // Not White_Space: zero-width space, BOM, Mongolian vowel separator.
      {"\u200bname\ufeff", "\u200bname\ufeff"},
      {"\u180ename", "\u180ename"},
      // Invalid bytes are kept and stop the trim.
      {" \xff x \xc3 ", "\xff x \xc3"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base::trimUnicodeSpace(c.input), c.want);
  }
}

TEST(ToLowerSimple, MapsEachCharacterOneToOne) {
  const TextCase cases[] = {
      {"My-Site_42", "my-site_42"},
      {"\u00c9COLE", "\u00e9cole"},
      // Simple mapping: no final-sigma rule, every capital sigma becomes σ.
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"},
      // U+0130 maps to a plain 'i' (the full mapping would add U+0307).
      {"\u0130stanbul", "istanbul"},
      {"\u1e9e", "\u00df"},          // capital sharp s
      {"\u212a", "k"},               // Kelvin sign
      {"\U00010400", "\U00010428"},  // astral (Deseret)
      {"stra\u00dfe", "stra\u00dfe"},
      {"A\xff"
       "B\xc3",
       "a\xff"
       "b\xc3"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base::toLowerSimple(c.input), c.want);
  }
}

TEST(CodePointCount, CountsCharactersAndInvalidBytes) {
  struct Case {
    std::string input;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u00e9\u65e5\U0001F600", 3},
      {"e\u0301", 2},
      {"\xff\xfe", 2},
      {"\xe6\x97", 2},      // truncated sequence: one per byte
      {"\xed\xa0\x80", 3},  // encoded surrogate
      {"\xc3\xa9\xa9", 2},  // valid char, then a stray continuation byte
      // Long runs of ASCII, counted a word at a time, around other bytes.
      {"abcdefgh\u00e9ijklmnopq", 18},
      {std::string(20, 'a') + "\xff" + std::string(9, 'b') + "\u65e5", 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base::codePointCount(c.input), c.want);
  }
}

TEST(IsValidUtf8, RejectsEveryMalformedForm) {
  struct Case {
    std::string input;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii\n", true},
      {"caf\u00e9 \u65e5\U0001F600", true},
      {"caf\xe9", false},           // Latin-1
      {"\xe6\x97", false},          // truncated
      {"\xed\xa0\x80", false},      // encoded surrogate
      {"\xc0\xaf", false},          // overlong
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"ok\x80", false},            // stray continuation byte at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base::isValidUtf8(c.input), c.valid);
  }
}

TEST(ParseInt64, AcceptsOnlySignAndDigits) {
  struct Case {
    std::string input;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"+0042", 42},
      {"-7", -7},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x1", std::nullopt},
      {"1_000", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"\u0661", std::nullopt},  // Arabic-Indic digit one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(base::parseInt64(c.input), c.want);
  }
}

}  // namespace
