/*
 * Escapes and unescapes URL components and looks up one key in a raw query. The lookup splits the
 * raw text first and decodes the pieces afterwards, so an escaped '&' or '=' stays part of its key
 * or value. Both encoders share one routine and differ only in how they write a space.
 */
#include "base/url_query.h"

namespace base {

namespace {

// Percent-decodes one query component; nothing when an escape is malformed.
std::optional<std::string> unescape(std::string_view text) { return percentDecode(text, true); }

bool isUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Unreserved bytes stay, a space becomes '+' when asked, every other byte
// becomes %XX.
std::string escape(std::string_view text, bool spaceAsPlus) {
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      // A negative char shifted right would index before the table, so the byte is made unsigned
      // first; 0xE9 gives "%E9".
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hexDigits[byte >> 4];
      out += hexDigits[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusAsSpace) {
      out += ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" has size 2 and fails, "%41" has size 3 and gives 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      // Skips the two digits. Output is not decoded again, so "%2541" becomes "%41".
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view key) {
  while (!rawQuery.empty()) {
    size_t amp = rawQuery.find('&');
    std::string_view pair = rawQuery.substr(0, amp);
    // Cut off before any test, so that each `continue` below goes on to the next pair.
    rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    // Only the first '=' separates: "a=b=c" has the value "b=c".
    size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto decodedKey = unescape(rawKey);
    if (!decodedKey) continue;
    auto decodedValue = unescape(rawValue);
    if (!decodedValue) continue;
    // The comparison uses the decoded key, so `key` must be given unescaped.
    if (*decodedKey == key) return decodedValue;
  }
  return std::nullopt;
}

std::string queryEscape(std::string_view text) { return escape(text, true); }

std::string percentEncode(std::string_view text) { return escape(text, false); }

}  // namespace base
