#pragma once

// Setting libcurl up for one hop of a request: connection options, proxy,
// method, body and headers.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/curl_library.h"
#include "platform/curl_transport.h"
#include "platform/http.h"
#include "platform/redirect_policy.h"

namespace platform {

// Fails, as an invalid request, on what could not go out as given or could
// smuggle a header line: a method or header name that is not a token, a
// header value or bearer token holding a line break or NUL.
base::Result<void> checkRequest(const HttpRequest& request);

struct ProxySettings {
  std::optional<std::string> proxy;    // none: connect directly
  std::optional<std::string> noProxy;  // hosts reached directly all the same
};

// The proxy for a request to `scheme`, from the first of the usual variables
// that is set and not empty.
ProxySettings proxyFor(std::string_view scheme, const EnvLookup& getenv);

// Sets `options` up to send `hop` of `request`, with the bearer token when
// `sendToken`. libcurl keeps pointers into `headers` and into the hop's body:
// both must outlive the transfer.
void prepareRequest(CurlOptions& options, CurlHeaderList& headers, const Hop& hop,
                    const HttpRequest& request, bool sendToken, const ProxySettings& proxy);

}  // namespace platform
