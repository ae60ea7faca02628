#pragma once

// Reading a reply as libcurl delivers it: status lines, the Location header
// and the body up to its cap.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/curl_library.h"

namespace platform {

// What the callbacks learn about the reply of one transfer.
struct Exchange {
  Exchange(size_t maxBody, size_t maxErrorBody) : maxBody(maxBody), maxErrorBody(maxErrorBody) {}
  size_t maxBody;
  size_t maxErrorBody;  // applies once the status line says 400 or above
  std::string body;
  // Where the pages of the body's buffer stop being faulted in ahead.
  const char* faultedEnd = nullptr;
  bool truncated = false;
  long status = 0;            // from the latest status line
  bool finalHeaders = false;  // the headers of a final (non-1xx) reply are complete
  std::optional<std::string> location;
};

// Has the transfer set up through `options` fill `exchange`, which must
// outlive it.
void captureReply(CurlOptions& options, Exchange& exchange);

}  // namespace platform
