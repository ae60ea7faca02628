#pragma once

// Reading a reply as libcurl delivers it: status lines, the Location header
// and the body up to its cap.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
  // Where the body of a final reply below 400 goes instead of `body`; null
  // keeps every body.
  const std::function<void(std::string_view)>* sink = nullptr;
  size_t bodyBytes = 0;   // of the body so far, kept or handed on
  bool streamed = false;  // some of the body went to the sink
};

// Has the transfer set up through `options` fill `exchange`, which must
// outlive it.
void captureReply(CurlOptions& options, Exchange& exchange);

}  // namespace platform
