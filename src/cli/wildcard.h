#pragma once

#include <optional>
#include <string_view>

namespace cli {

// Glob matching with the meaning ignore files have always had: `*` and `?`
// (neither crosses a "/" when `pathname` is set), `[...]` sets with ranges,
// `!`/`^` negation and [:class:] names (ASCII classes only), `**` as a whole
// path segment crossing any number of directories, and `\` quoting the next
// character. Matching never allocates.
bool wildcardMatch(std::string_view pattern, std::string_view text, bool pathname);

// Why a pattern can never match anything (a "[" never closed, an unknown
// [:class:], a lone "\" at the end), or nothing when it is well formed.
std::optional<std::string_view> wildcardFault(std::string_view pattern);

// Whether a character makes a pattern more than a literal string.
inline bool isWildcardSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

}  // namespace cli
