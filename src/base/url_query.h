#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The first value of `key` in a raw URL query ("a=1&b=x+y"). Pairs are
// separated by '&'; a pair holding ';' or a malformed percent escape is
// skipped; keys and values are percent-decoded with '+' read as a space; a
// key without '=' has the value "". Nothing when the key does not occur.
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key);

// The text escaped for use as a query key or value: A-Z a-z 0-9 - _ . ~ stay,
// a space becomes '+', every other byte %XX with upper-case hex digits.
std::string queryEscape(std::string_view text);

// The text with every byte but A-Z a-z 0-9 - _ . ~ written as %XX (upper-case
// hex digits), as a path segment needs it.
std::string percentEncode(std::string_view text);

// Decodes %XX escapes (either case of hex digit), and '+' as a space when
// asked; nothing when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace base
