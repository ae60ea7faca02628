/*
 * Renders text in double quotes so that unprintable characters and invalid bytes show as escapes.
 * quote decodes one character at a time and passes valid ones to appendEscaped, which consults
 * isPrintable; a bad byte is written as hex directly.
 */
#include "base/quote.h"

#include <utf8proc.h>

#include "base/unicode_text.h"

namespace base {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes exactly the given number of digits, highest first and zero-padded: 0x7 with 2 digits
// gives 07.
void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += kHexDigits[(value >> shift) & 0xF];
}

void appendEscaped(std::string& out, char32_t cp) {
  // Both are printable, so they must be caught before the test below or they would go out bare.
  if (cp == '"' || cp == '\\') {
    out += '\\';
    out += static_cast<char>(cp);
    return;
  }
  if (isPrintable(cp)) {
    appendUtf8(out, cp);
    return;
  }
  switch (cp) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (cp < 0x80) {
    out += "\\x";
    appendHex(out, cp, 2);
  } else if (cp < 0x10000) {
    out += "\\u";
    appendHex(out, cp, 4);
  } else {
    out += "\\U";
    appendHex(out, cp, 8);
  }
}

}  // namespace

bool isPrintable(char32_t cp) {
  if (cp == ' ') return true;
  if (cp > 0x10FFFF) return false;
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  // Letters, marks, numbers, punctuation and symbols form one run of the
  // category enumeration.
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t pos = 0; pos < s.size();) {
    const DecodedRune r = decodeRune(s.substr(pos));
    if (r.valid) {
      appendEscaped(out, r.codePoint);
    } else {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[pos]), 2);
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace base
