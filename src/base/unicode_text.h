#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// One step of UTF-8 decoding. A byte that does not start a well-formed
// sequence (stray continuation byte, truncated or overlong form, encoded
// surrogate, value above U+10FFFF) is consumed alone with valid == false,
// so every input byte is accounted for exactly once.
struct DecodedRune {
  char32_t codePoint;  // meaningful only when valid
  size_t size;         // bytes consumed, at least 1 for a non-empty text
  bool valid;
  // Invalid only because the text ends too soon: more bytes could still make
  // a well-formed sequence of what is there (for text that comes in pieces).
  bool truncated = false;
};

// Decodes the first character of a text; an empty text gives size 0.
DecodedRune decodeRune(std::string_view s);

// Writes the UTF-8 form of a code point up to U+10FFFF to `out` and
// returns its length, 1 to 4.
size_t encodeUtf8(char32_t codePoint, char out[4]);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void appendUtf8(std::string& out, char32_t codePoint);

// Whether a code point has the Unicode White_Space property.
bool isUnicodeSpace(char32_t codePoint);

// Removes leading and trailing White_Space characters. Invalid bytes are not
// white space and stop the trim.
std::string trimUnicodeSpace(std::string_view s);

// Maps each character by the simple (one-to-one) lower-case mapping; invalid
// bytes are copied unchanged.
std::string toLowerSimple(std::string_view s);

// Characters as the decoder sees them: each invalid byte counts as one.
size_t codePointCount(std::string_view s);

// Whether the whole text is well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// Strict decimal: an optional '+' or '-', then one or more ASCII digits,
// within the int64 range. No blanks, separators or base prefixes.
std::optional<int64_t> parseInt64(std::string_view s);

}  // namespace base
