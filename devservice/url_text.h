#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

using Params = std::vector<std::pair<std::string, std::string>>;

// Decodes %XX escapes (and "+" as a blank when asked); nothing for a
// malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsBlank);

// Escapes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~).
std::string percentEncode(std::string_view text);

// "a=1&b=2" as sent in a query or a form body, decoded; nothing when an
// escape is malformed.
std::optional<Params> parseForm(std::string_view text);

// The first value of `key`, if it occurs.
std::optional<std::string> firstParam(const Params& params, std::string_view key);

// The segments of a raw path ("/a/b%2Fc" gives "a" and "b/c"), each decoded
// on its own so that an encoded "/" stays inside its segment; nothing for a
// path that does not start with "/" or holds a malformed escape.
std::optional<std::vector<std::string>> splitPath(std::string_view rawPath);

}  // namespace devservice
