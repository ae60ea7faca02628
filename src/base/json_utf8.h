#pragma once

// UTF-8 helpers shared by the JSON reader, decoder and writer, on top of the
// project's one UTF-8 decoder. An invalid sequence always counts as exactly
// one bad byte, so that each such byte turns into one U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/unicode_text.h"

namespace json {

inline constexpr std::string_view replacementUtf8 = "\xEF\xBF\xBD";

// The length (2 to 4) of the well-formed multi-byte sequence that starts at
// s[i], or 0 when none does. Requires i < s.size() and s[i] >= 0x80.
inline size_t multiByteLength(std::string_view s, size_t i) {
  base::DecodedRune rune = base::decodeRune(s.substr(i));
  return rune.valid ? rune.size : 0;
}

// The code point at s[i], advancing i past it; U+FFFD for one invalid byte.
inline char32_t decodeRune(std::string_view s, size_t& i) {
  base::DecodedRune rune = base::decodeRune(s.substr(i));
  i += rune.size;
  return rune.valid ? rune.codePoint : 0xFFFD;
}

// Appends the UTF-8 form of a code point that is not a surrogate.
inline void appendRune(std::string& out, char32_t c) { base::appendUtf8(out, c); }

}  // namespace json
