/*
 * Checks file names, instance names and redirect addresses, and gives the first problem found as a
 * sentence ready for an error reply. The tests within a check run in a deliberate order: front()
 * and back() are undefined on empty text, so emptiness is refused before they are reached. The
 * functions keep no state, and what they return is an owned string, not a view into the argument.
 */
#include "validation.h"

#include <cstddef>

namespace devservice {

namespace {

// Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
// "literal" + std::string.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += text;
  out += '"';
  return out;
}

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> fileNameProblem(std::string_view name) {
  if (name.empty()) return "file name is empty";
  if (name.find('\0') != std::string_view::npos) {
    return "file name " + quoted(name) + " contains a NUL byte";
  }
  if (name.find('\\') != std::string_view::npos) {
    return "file name " + quoted(name) + " contains a backslash; use \"/\" between directories";
  }
  if (name.front() == '/') return "file name " + quoted(name) + " must be relative";
  size_t start = 0;
  while (true) {
    // Walks the text between slashes. For "a/" the second round starts at 2, the end of the text,
    // where substr still works and gives an empty segment, so a trailing slash is refused just
    // like "a//b".
    size_t end = name.find('/', start);
    std::string_view segment =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment.empty()) return "file name " + quoted(name) + " has an empty path segment";
    if (segment == "." || segment == "..") {
      return "file name " + quoted(name) + " must not contain \".\" or \"..\" segments";
    }
    // Reached after the last segment has passed the tests above, so "a/.." is refused too.
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::string> instanceNameProblem(std::string_view name) {
  if (name.empty() || name.size() > 63) {
    return "name must be 1 to 63 characters long, got " + std::to_string(name.size());
  }
  for (char c : name) {
    if (!isNameChar(c)) {
      return "name " + quoted(name) + " may contain only lower-case letters, digits and hyphens";
    }
  }
  if (name.front() == '-' || name.back() == '-') {
    return "name " + quoted(name) + " must not start or end with a hyphen";
  }
  return std::nullopt;
}

std::optional<std::string> redirectUriProblem(std::string_view uri) {
  const std::string loopbackOnly =
      "redirect_uri must be a loopback callback such as http://127.0.0.1:<port>/callback";
  for (char c : uri) {
    auto byte = static_cast<unsigned char>(c);
    // Leaves 0x21 to 0x7e: spaces, line breaks and bytes of non-ASCII UTF-8 are refused before the
    // address is taken apart.
    if (byte <= 0x20 || byte >= 0x7f)
      return "redirect_uri contains a character that is not allowed";
  }
  if (uri.find('#') != std::string_view::npos) return "redirect_uri must not carry a fragment";
  std::string_view rest = uri;
  constexpr std::string_view scheme = "http://";
  if (rest.substr(0, scheme.size()) != scheme) return loopbackOnly;
  rest.remove_prefix(scheme.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return loopbackOnly;
  std::string_view host = rest.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return loopbackOnly;
  rest.remove_prefix(colon + 1);
  size_t digits = 0;
  while (digits < rest.size() && isDigit(rest[digits])) ++digits;
  // The slash must follow the digits directly, so "localhost:80@other/" is refused rather than
  // read as port 80. At most five digits also keeps the sum below from exceeding 99999.
  if (digits == 0 || digits > 5 || digits == rest.size() || rest[digits] != '/') {
    return loopbackOnly;
  }
  long port = 0;
  for (char c : rest.substr(0, digits)) port = port * 10 + (c - '0');
  // 65536 has five digits and gets this far, as does 0; leading zeros are accepted, so "00080"
  // counts as 80.
  if (port < 1 || port > 65535) return loopbackOnly;
  return std::nullopt;
}

}  // namespace devservice
