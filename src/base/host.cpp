#include "base/host.h"

#include <algorithm>
#include <array>

#include "base/quote.h"

namespace base {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Checks only the shape, so ":99999" passes; the range of a port is checked in nameAndPortProblem.
bool isPortSuffix(std::string_view rest) {
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  std::string_view digits = rest.substr(1);
  return !digits.empty() && digits.size() <= 5 &&
         std::all_of(digits.begin(), digits.end(), isDigit);
}

bool isNameChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' ||
         c == '_';
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

constexpr std::string_view acceptedForms =
    "use name[:port] or https://name[:port] (http:// only for localhost and 127.0.0.1)";

Error hostError(std::string_view text, std::string_view why) {
  return Error("invalid host " + quote(std::string(text)) + ": " + std::string(why) + "; " +
               std::string(acceptedForms));
}

// Why "name[:port]" is not one; empty when it is.
std::string_view nameAndPortProblem(std::string_view host) {
  size_t colon = host.find(':');
  std::string_view name = host.substr(0, colon);
  if (name.empty()) return "no host name";
  if (!std::all_of(name.begin(), name.end(), isNameChar)) return "not a host name";
  if (colon == std::string_view::npos) return {};
  std::string_view port = host.substr(colon + 1);
  // The length and digit tests come before std::stoul, which throws on text that is not a number.
  // "65535" passes, while "0" and "65536" do not; a second colon fails as a non-digit.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit) ||
      std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535) {
    return "not a port number";
  }
  return {};
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  constexpr std::array<std::string_view, 2> names = {"localhost", "127.0.0.1"};
  for (std::string_view name : names) {
    // The rest is looked at only after the name has matched, which keeps the offset within `host`.
    // "localhost.example.com" leaves ".example.com", which is no port suffix.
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

Result<std::string> parseHost(std::string_view text) {
  std::string_view rest = text;
  bool plainHTTP = false;
  if (size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    if (startsWithNoCase(rest, "https://")) {
      rest.remove_prefix(8);
    } else if (startsWithNoCase(rest, "http://")) {
      rest.remove_prefix(7);
      plainHTTP = true;
    } else {
      return fail(hostError(
          text, "scheme " + quote(std::string(rest.substr(0, scheme))) + " is not accepted"));
    }
  }
  // Only one slash is dropped; a second one is left for the path test below to refuse.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  // isNameChar and the port test would refuse these characters too; testing for them first gives
  // the user a more exact reason.
  if (rest.find('@') != std::string_view::npos) {
    return fail(hostError(text, "a user name or password is not accepted"));
  }
  if (rest.find_first_of("/?#") != std::string_view::npos) {
    return fail(hostError(text, "a path is not accepted"));
  }
  if (std::string_view problem = nameAndPortProblem(rest); !problem.empty()) {
    return fail(hostError(text, problem));
  }
  // Needs the bare "name[:port]", so it runs after the scheme and slash are gone.
  if (plainHTTP && !isLoopbackHost(rest)) {
    return fail(hostError(text, "http:// would send the sign-in in clear text"));
  }
  return std::string(rest);
}

std::string siteURL(std::string_view label, std::string_view host) {
  std::string url;
  if (isLoopbackHost(host)) {
    url = "http://";
    url += label;
    url += ".localhost";
    if (size_t colon = host.find(':'); colon != std::string_view::npos) url += host.substr(colon);
    url += "/";
    return url;
  }
  url = "https://";
  url += label;
  url += ".";
  url += host;
  return url;
}

}  // namespace base
