/*
 * Formats in two passes, one to measure the text and one to write it.
 */
#include "base/format.h"

#include <cstdarg>
#include <cstdio>

namespace base {

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // vsnprintf uses up its va_list, so measuring works on the copy and `args` stays fresh for
  // writing.
  int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (size > 0) {
    // The extra byte is for the terminating NUL, trimmed off below.
    out.resize(static_cast<size_t>(size) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(size));
  }
  va_end(args);
  return out;
}

}  // namespace base
