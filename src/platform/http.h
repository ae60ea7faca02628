#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace platform {

struct HttpRequest {
  std::string method;  // "GET", "POST", "PATCH", "DELETE"
  std::string url;     // sent exactly as given: no normalisation of the path
  // Headers sent as given, in order. Never an Authorization header: the
  // bearer token has a field of its own so that redirects can drop it.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, when there is one. Not copied: it must outlive send().
  std::optional<std::string_view> body;
  // Sent as "Authorization: Bearer <token>" to the origin of url only;
  // empty sends no Authorization header at all.
  std::string bearerToken;
  // Reading the reply stops after this many bytes of body...
  size_t maxResponseBody = 1 << 20;
  // ...or after this many when the status is 400 or above, so that a huge
  // error page costs little.
  size_t maxErrorBody = 1 << 20;
  // Told, while the body goes out, how many of its bytes have been sent and
  // of how many; called on the sending thread. Empty: nobody is told.
  std::function<void(uint64_t sent, uint64_t total)> onUpload;
  // When set, the body of the final reply, if its status is below 400, is
  // handed to it piece by piece as it arrives (within maxResponseBody), on
  // the sending thread, instead of being kept in HttpResponse::body: a long
  // reply is then never held whole. A redirect's body is never handed on.
  std::function<void(std::string_view piece)> onBody;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  bool truncated = false;  // the body was longer than maxResponseBody
  // The body went to the request's onBody rather than into `body`. A
  // transport that cannot stream leaves it false and keeps the body.
  bool streamed = false;
};

// Where a request failed; carried as the payload of the returned Error.
enum class HttpFailureStage {
  InvalidRequest,  // the request could not be built (malformed URL, method)
  Transport,       // no reply: name resolution, connection, TLS, redirects
  ReadingBody,     // the reply's headers arrived, its body could not be read
};

struct HttpFailure {
  HttpFailureStage stage;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Performs the request, following redirects. Fails with an Error whose
  // payload is an HttpFailure and whose message names the method and URL;
  // also when a hop moves no byte for the limit PLOVEX_TIMEOUT sets.
  virtual base::Result<HttpResponse> send(const HttpRequest& request) = 0;
};

// The process-wide transport. libcurl is loaded on its first request, so
// commands that make none never pay for loading it.
HttpTransport& defaultTransport();

}  // namespace platform
