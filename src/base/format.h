#pragma once

#include <string>

namespace base {

// printf-style formatting into a std::string. %s takes a C string, so texts
// that may hold NUL bytes are joined with + instead.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace base
