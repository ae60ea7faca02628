/*
 * Quotes text for a shell, leaving it bare when isShellSafe accepts each byte.
 */
#include "base/shell_quote.h"

#include <algorithm>
#include <cstring>

namespace base {

bool isShellSafe(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    // strchr also matches the terminating NUL, so a NUL byte is ruled out first.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("._~:/@+=,-", c) != nullptr);
  });
}

std::string escapeSingleQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s' in
      // shellQuote.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

std::string shellQuote(std::string_view text) {
  if (isShellSafe(text)) return std::string(text);
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
  // "literal" + std::string.
  std::string quoted = "'";
  quoted += escapeSingleQuotes(text);
  quoted += '\'';
  return quoted;
}

}  // namespace base
