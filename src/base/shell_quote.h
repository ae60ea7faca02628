#pragma once

#include <string>
#include <string_view>

namespace base {

// True when every byte is one of A-Z a-z 0-9 and ._~:/@+=,- so the text
// reads the same inside or outside shell quotes.
bool isShellSafe(std::string_view text);

// The text itself when it is shell-safe, else the text in single quotes
// with each ' written as '\''.
std::string shellQuote(std::string_view text);

// Each ' written as '\'' (for text that already stands inside single quotes).
std::string escapeSingleQuotes(std::string_view text);

}  // namespace base
