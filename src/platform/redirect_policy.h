#pragma once

// Where a redirect leads and what of the request goes along. No I/O: URLs
// are parsed by the UrlParser it is given, so every rule is tested without a
// server.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/http.h"

namespace platform {

inline constexpr int maxRedirects = 10;

// Scheme, host and port, the port made explicit when the URL leaves it out.
struct Origin {
  std::string scheme;  // in lower case
  std::string host;    // in lower case
  std::string port;
  bool operator==(const Origin&) const = default;
};

struct ParsedUrl {
  std::string url;
  Origin origin;
};

// The transport parses with libcurl's own parser, so that the URL the policy
// decides on is the one that libcurl then connects to.
class UrlParser {
 public:
  virtual ~UrlParser() = default;
  // The origin of `url`, which must be absolute.
  virtual base::Result<Origin> originOf(const std::string& url) const = 0;
  // `reference`, absolute or relative, resolved against `base`; spaces and
  // other bytes that a URL cannot hold are percent-encoded.
  virtual base::Result<ParsedUrl> resolve(const std::string& base,
                                          const std::string& reference) const = 0;
};

// The request as it goes out on one leg of a chain of redirects.
struct Hop {
  std::string method;
  std::string url;
  Origin origin;
  std::optional<std::string_view> body;
  bool dropContentType = false;  // the caller's Content-Type went with the body
};

// The first hop: the request as the caller gave it. Fails as an invalid
// request when the URL does not parse or is not http or https.
base::Result<Hop> firstHop(const UrlParser& urls, const HttpRequest& request);

// A reply with this status and a Location is followed.
bool isRedirect(long status);

// The bearer token goes to the origin that the caller addressed and nowhere
// else, though a chain may pass elsewhere and come back.
bool sendsToken(const Hop& hop, const Origin& first);

// The hop after `hop`, whose reply had `status` (a redirect) and `location`,
// when `followed` redirects have been followed before it. A refused redirect
// is a transport failure that names the request it refused to send.
base::Result<Hop> redirectHop(const UrlParser& urls, const Hop& hop, long status,
                              const std::string& location, int followed);

}  // namespace platform
