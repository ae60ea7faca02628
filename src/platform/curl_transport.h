#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"

namespace platform {

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The shared library that the transport loads on its first request.
inline constexpr const char* curlLibrary = "libcurl.so.4";

// A transport on libcurl, loaded from `library` on the first request rather
// than linked, so that runs without a request never pay for loading it.
// Proxies come from `getenv` alone: HTTPS_PROXY or https_proxy for https
// URLs, HTTP_PROXY or http_proxy for http URLs, NO_PROXY or no_proxy for the
// exceptions (the first one set and not empty wins); ALL_PROXY is ignored.
// One connection cache serves all requests of the transport; send() calls
// are serialised.
std::unique_ptr<HttpTransport> makeCurlTransport(EnvLookup getenv,
                                                 std::string library = curlLibrary);

}  // namespace platform
