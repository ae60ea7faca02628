#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string input;
  std::string want;
};

TEST(Quote, EscapesLikeTheQuotedVerb) {
  const Case cases[] = {
      {"", R"("")"},
      {"plain text 123", R"("plain text 123")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x01\x1b\x1f\x7f", R"("\x01\x1b\x1f\x7f")"},
      {"'single'", R"("'single'")"},
      // Non-printable characters outside ASCII use \u with lower-case hex.
      {"a\u00a0b", R"("a\u00a0b")"},
      {"\u0085", R"("\u0085")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\ufeffbom", R"("\ufeffbom")"},
      {"soft\u00adhyphen", R"("soft\u00adhyphen")"},
      {"\ue000", R"("\ue000")"},  // private use
      // Astral non-printables take \U with eight digits.
      {"\U000E0001", R"("\U000e0001")"},
      {"\U000F0000", R"("\U000f0000")"},
      // Printable characters stay as they are, marks and symbols included.
      {"caf\u00e9 \u65e5\u672c", "\"caf\u00e9 \u65e5\u672c\""},
      {"e\u0301", "\"e\u0301\""},
      {"\U0001F600", "\"\U0001F600\""},
      {"\ufffd", "\"\ufffd\""},
      {"\u3000", R"("\u3000")"},  // a space separator other than ' ' is escaped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(base::quote(c.input), c.want);
  }
}

TEST(Quote, EscapesEachInvalidByte) {
  const Case cases[] = {
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                        // truncated two-byte form
      {"\xe6\x97x", R"("\xe6\x97x")"},                // truncated three-byte form
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // encoded surrogate U+D800
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong '/'
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong three-byte '/'
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\x80\xc3\xa9", "\"\\x80\u00e9\""},            // stray continuation, then a valid char
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(base::quote(c.input), c.want);
  }
}

}  // namespace
