/*
 * Decodes, encodes and scans UTF-8 text, and parses signed decimal integers. Trimming,
 * lower-casing, counting and validation all step through a string with decodeRune, advancing by
 * the size it returns. That size is at least 1 for non-empty input, so malformed text cannot stall
 * their loops. Nothing here keeps state between calls.
 */
#include "base/unicode_text.h"

#include <utf8proc.h>

#include <limits>

#include "base/byte_scan.h"

namespace base {

namespace {

bool isContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
  return b >= lo && b <= hi;
}

// Size 1 drops just the offending byte, so decoding resumes at the next one and a valid character
// right after it is still found.
constexpr DecodedRune kInvalidByte{0, 1, false};

}  // namespace

DecodedRune decodeRune(std::string_view s) {
  if (s.empty()) return {0, 0, false};
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};

  // The second byte's range excludes overlong forms (E0, F0), surrogates
  // (ED) and values beyond U+10FFFF (F4).
  size_t size;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Lands here for 80 to BF (continuation bytes), C0 and C1 (could only start overlong forms)
    // and F5 to FF (beyond U+10FFFF).
    return kInvalidByte;
  }
  for (size_t i = 1; i < size; ++i) {
    // A truncated sequence is invalid from its first byte on.
    if (i >= s.size()) return {0, 1, false, true};
    // Bytes are checked in order before the end of the text is noticed, so E2 82 is reported as
    // truncated but E2 28 as plainly invalid.
    const bool ok = i == 1 ? isContinuation(byte(i), lo, hi) : isContinuation(byte(i));
    if (!ok) return kInvalidByte;
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  return {cp, size, true};
}

size_t encodeUtf8(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void appendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  // The call fills `bytes` while the arguments are evaluated, so append sees the finished text.
  out.append(bytes, encodeUtf8(cp, bytes));
}

bool isUnicodeSpace(char32_t cp) {
  // The White_Space property list (PropList.txt); general categories do not
  // match it (U+0085 is Cc, U+200B is Cf and not white space).
  switch (cp) {
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (cp >= 0x0009 && cp <= 0x000D) || (cp >= 0x2000 && cp <= 0x200A);
  }
}

std::string trimUnicodeSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    DecodedRune r = decodeRune(s.substr(begin));
    if (!r.valid || !isUnicodeSpace(r.codePoint)) break;
    begin += r.size;
  }
  // Walking forward keeps the decoding unambiguous; end marks the byte after
  // the last character that is not white space.
  size_t end = begin;
  for (size_t pos = begin; pos < s.size();) {
    DecodedRune r = decodeRune(s.substr(pos));
    pos += r.size;
    // An inner space moves `end` only once something else follows it: for "a b " it goes 1, then
    // 3, and the last space is left out.
    if (!r.valid || !isUnicodeSpace(r.codePoint)) end = pos;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string toLowerSimple(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    DecodedRune r = decodeRune(s.substr(pos));
    if (r.valid) {
      // The mapped character can take fewer bytes than the original (U+212A, three bytes, becomes
      // "k"), so the reserved size is only an estimate.
      appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<int32_t>(r.codePoint))));
    } else {
      out += s[pos];
    }
    pos += r.size;
  }
  return out;
}

size_t codePointCount(std::string_view s) {
  size_t count = 0;
  for (size_t pos = 0; pos < s.size(); ++count) {
    // Plain ASCII, the common case, eight bytes at a time.
    while (s.size() - pos >= 8 && words::hasHigh(words::load(s.data() + pos)) == 0) {
      pos += 8;
      count += 8;
    }
    // Leaves without the loop's ++count, since the eight-byte steps have already counted
    // everything; going on would read past the end.
    if (pos == s.size()) break;
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      pos += decodeRune(s.substr(pos)).size;
    }
  }
  return count;
}

bool isValidUtf8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {  // plain ASCII, the common case
      ++pos;
      continue;
    }
    DecodedRune rune = decodeRune(s.substr(pos));
    if (!rune.valid) return false;
    pos += rune.size;
  }
  return true;
}

std::optional<int64_t> parseInt64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches a lone sign as well as empty text. Only one sign is removed, so "+-5" fails at the
  // digit check.
  if (s.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that INT64_MIN fits.
  const uint64_t limit =
      negative ? uint64_t{1} << 63 : uint64_t{std::numeric_limits<int64_t>::max()};
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so `value` never exceeds `limit`. With 922337203685477580 read so
    // far, a final 7 passes for either sign, while 8 passes only when negative.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // Negating as unsigned avoids signed overflow: for a magnitude of 2^63 the result is again 2^63,
  // which converts to INT64_MIN.
  if (negative) return static_cast<int64_t>(0 - value);
  return static_cast<int64_t>(value);
}

}  // namespace base
