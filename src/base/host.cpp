#include "base/host.h"

#include <algorithm>
#include <array>

namespace base {

namespace {

bool isPortSuffix(std::string_view rest) {
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  std::string_view digits = rest.substr(1);
  return !digits.empty() && digits.size() <= 5 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  constexpr std::array<std::string_view, 2> names = {"localhost", "127.0.0.1"};
  for (std::string_view name : names) {
    if (host.substr(0, name.size()) == name && isPortSuffix(host.substr(name.size()))) return true;
  }
  return false;
}

std::string_view schemeFor(std::string_view host) {
  return isLoopbackHost(host) ? "http" : "https";
}

std::string baseURL(std::string_view host) {
  std::string url(schemeFor(host));
  url += "://";
  url += host;
  return url;
}

}  // namespace base
