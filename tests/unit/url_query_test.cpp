/*
 * Tests the encoding and decoding of URL query text. queryValue picks one value out of a query,
 * queryEscape and percentEncode write text so that it survives inside one, and percentDecode reads
 * escapes alone. The round trips feed the output of both encoders back through queryValue.
 */
#include "base/url_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(UrlQueryTest, QueryValueDecodesLikeAFormQuery) {
  struct Case {
    const char* query;
    const char* key;
    std::optional<std::string> want;
  };
  // The first pair that decodes and whose key matches wins. A pair with a broken escape or a
  // semicolon is passed over, so code=%zz&code=ok gives ok. Keys are decoded before comparison,
  // and a key without = has an empty value, not a missing one.
  const Case cases[] = {
      {"state=abc&code=xyz", "code", "xyz"},
      {"code=1&code=2", "code", "1"},
      {"state=abc", "code", std::nullopt},
      {"", "code", std::nullopt},
      {"code", "code", ""},
      {"code=", "code", ""},
      {"code=a=b", "code", "a=b"},
      {"&&code=v&", "code", "v"},
      {"code=a%20b+c", "code", "a b c"},
      {"code=%2B%26%3d%25", "code", "+&=%"},
      {"code=%e2%9C%93", "code", "\xe2\x9c\x93"},
      {"c%6Fde=v", "code", "v"},
      {"code=%zz&code=ok", "code", "ok"},
      {"code=%4", "code", std::nullopt},
      {"code=%", "code", std::nullopt},
      {"code=a;b&code=c", "code", "c"},
      {"x=1;code=2", "code", std::nullopt},
      {"Code=1", "code", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + c.key);
    EXPECT_EQ(base::queryValue(c.query, c.key), c.want);
  }
}

TEST(UrlQueryTest, QueryEscapeKeepsUnreservedAndRoundTrips) {
  EXPECT_EQ(base::queryEscape("aZ09-_.~ /?&=+%\"\xc3\xa9"), "aZ09-_.~+%2F%3F%26%3D%2B%25%22%C3%A9");
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // All 256 byte values, among them NUL, & and =, must come back unchanged.
  EXPECT_EQ(base::queryValue("x=1&k=" + base::queryEscape(everyByte), "k"), everyByte);
}

TEST(UrlQueryTest, PercentEncodeEscapesEveryReservedByteIncludingTheSpace) {
  EXPECT_EQ(base::percentEncode("aZ09-_.~ /?#%+\xc3\xa9"), "aZ09-_.~%20%2F%3F%23%25%2B%C3%A9");
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  // queryValue reads + as a space, so this holds only because percentEncode writes a plus as %2B.
  EXPECT_EQ(base::queryValue("k=" + base::percentEncode(everyByte), "k"), everyByte);
}

TEST(UrlQueryTest, PercentDecodeReadsEscapesAndPlusOnlyWhenAsked) {
  struct Case {
    std::string text;
    bool plusAsSpace;
    std::optional<std::string> decoded;
  };
  // One bad escape voids the whole text. An escaped plus stays a plus even when plusAsSpace is
  // set.
  const Case cases[] = {
      {"a%2Fb%2fc", false, "a/b/c"},
      {"a+b", false, "a+b"},
      {"a+b", true, "a b"},
      {"%2B", true, "+"},
      {"%00%FF", false, std::string("\0\xff", 2)},
      {"", false, ""},
      {"%", false, std::nullopt},
      {"%4", false, std::nullopt},
      {"a%4", true, std::nullopt},
      {"%G0", false, std::nullopt},
      {"%0g", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::percentDecode(c.text, c.plusAsSpace), c.decoded);
  }
}

}  // namespace
