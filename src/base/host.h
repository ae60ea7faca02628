#pragma once

#include <string>
#include <string_view>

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

}  // namespace base
