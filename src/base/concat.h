#pragma once

#include <string>
#include <string_view>

namespace base {

// Appends the texts in turn. Text joined this way rather than with
// "literal" + std::string is copied once, and GCC 12 at -O3 reports no false
// -Wrestrict for it.
template <class... Texts>
void append(std::string& to, const Texts&... texts) {
  (to.append(std::string_view(texts)), ...);
}

// The texts joined into one.
template <class... Texts>
std::string concat(const Texts&... texts) {
  std::string joined;
  joined.reserve((std::string_view(texts).size() + ... + 0));
  append(joined, texts...);
  return joined;
}

}  // namespace base
