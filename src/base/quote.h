#pragma once

#include <string>
#include <string_view>

namespace base {

// The text in double quotes, with a backslash before '"' and '\', the C
// escapes \a \b \f \n \r \t \v, and every other character that is not
// printable (printable: letters, marks, numbers, punctuation, symbols and
// the ASCII space) as \xNN below U+0080, \uNNNN up to U+FFFF, else
// \UNNNNNNNN. Each byte of invalid UTF-8 becomes \xNN.
std::string quote(std::string_view s);

// Whether a character is shown as itself by quote().
bool isPrintable(char32_t codePoint);

}  // namespace base
