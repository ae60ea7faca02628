#pragma once

// The few text rules of HTTP that the transport needs: ASCII case, tokens,
// field values and the white space around them.

#include <string>
#include <string_view>

namespace platform {

char asciiLower(char c);
std::string asciiLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// A token of the HTTP grammar: what a method or a header name may be made of.
bool isToken(std::string_view text);

// A header value that cannot end its line early or smuggle another header.
bool isFieldValue(std::string_view text);

// Without leading spaces and tabs, and without trailing spaces, tabs and
// line ends.
std::string_view trimSpace(std::string_view text);

}  // namespace platform
