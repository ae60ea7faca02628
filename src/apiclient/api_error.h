#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace apiclient {

// A refusal by the service: a reply with status 400 or above. Travels as the
// payload of the Error that callers receive, never wrapped, so that they can
// test for it directly.
struct APIError {
  int64_t StatusCode = 0;
  std::string Message;
};

// An Error whose text is "api error <status>: <message>".
base::Error makeAPIError(int64_t statusCode, std::string message);

// The refusal carried by this very error (not by one it wraps), or null.
const APIError* asAPIError(const base::Error& error);

// Error bodies are read up to this size; the rest is not waited for.
inline constexpr size_t maxErrorBody = 1 << 20;

// The refusal for a reply: the body's "error" text when the body is one JSON
// object with a non-empty "error" string, else the body as it is (only its
// first 2,048 bytes and its size when it is longer), else the status's
// standard reason phrase.
base::Error parseError(long status, std::string_view body);

}  // namespace apiclient
