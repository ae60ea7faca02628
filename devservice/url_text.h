#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devservice {

using Params = std::vector<std::pair<std::string, std::string>>;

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
