#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// A host is loopback only when it is exactly "localhost" or "127.0.0.1",
// optionally followed by ":" and one to five decimal digits. Anything else,
// "localhost.example.com" and "LOCALHOST" included, is a remote host: bearer
// tokens must never travel to it in clear text.
bool isLoopbackHost(std::string_view host);

// "http" for a loopback host, "https" for every other host.
std::string_view schemeFor(std::string_view host);

// "<scheme>://<host>", no trailing slash; the host keeps its port.
std::string baseURL(std::string_view host);

// A host as people type or paste it (--host, PLOVEX_HOST), reduced to
// "name[:port]". Accepted: "name[:port]", "https://name[:port]", either
// with one trailing "/", and "http://" before a loopback name only. Another
// scheme, a path, a query, userinfo or a malformed name or port fails with
// a message that quotes the text and says what is accepted.
Result<std::string> parseHost(std::string_view text);

// The address of an instance's site: "http://<label>.localhost[:port]/" for
// a loopback host, where a local server serves sites by that name, else
// "https://<label>.<host>".
std::string siteURL(std::string_view label, std::string_view host);

}  // namespace base
