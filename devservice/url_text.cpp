/*
 * Splits form text and URL paths into decoded pieces. Both parsers cut at the separators first and
 * decode afterwards, so an encoded separator stays inside its piece, and one undecodable piece
 * rejects the whole input.
 */
#include "url_text.h"

#include "base/url_query.h"

namespace devservice {

std::optional<Params> parseForm(std::string_view text) {
  Params params;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(start, end - start);
    if (!pair.empty()) {
      // Without "=" the whole pair is the key and the value is empty: "a=1&&b" gives a=1 and an
      // empty b.
      size_t eq = pair.find('=');
      auto key = base::percentDecode(pair.substr(0, eq), true);
      auto value = base::percentDecode(
          eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
      if (!key || !value) return std::nullopt;
      params.emplace_back(std::move(*key), std::move(*value));
    }
    start = end + 1;
  }
  return params;
}

std::optional<std::string> firstParam(const Params& params, std::string_view key) {
  // The first of several equal keys wins.
  for (const auto& [k, v] : params) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> splitPath(std::string_view rawPath) {
  if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
  std::vector<std::string> segments;
  size_t start = 1;
  while (true) {
    size_t end = rawPath.find('/', start);
    std::string_view raw =
        rawPath.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto decoded = base::percentDecode(raw, false);
    if (!decoded) return std::nullopt;
    // Empty segments are kept: "/" gives one empty segment, "/a/" gives "a" and an empty one.
    segments.push_back(std::move(*decoded));
    if (end == std::string_view::npos) return segments;
    start = end + 1;
  }
}

}  // namespace devservice
