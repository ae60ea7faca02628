/*
 * Turns a refused reply into an Error that carries both readable text and the status with its
 * message. parseError picks the message and makeAPIError packs it; asAPIError lets callers get the
 * payload back.
 */
#include "apiclient/api_error.h"

#include "base/format.h"
#include "base/json.h"
#include "base/terminal_text.h"
#include "platform/http_status.h"

namespace apiclient {

base::Error makeAPIError(int64_t statusCode, std::string message) {
  // The text copies the message, so it has to be built before the message is moved into the
  // payload.
  std::string text = base::format("api error %lld: ", static_cast<long long>(statusCode)) + message;
  return base::Error::withPayload(std::move(text), APIError{statusCode, std::move(message)});
}

const APIError* asAPIError(const base::Error& error) { return error.payload<APIError>(); }

base::Error parseError(long status, std::string_view body) {
  std::string message;
  if (auto value = json::parse(body)) {
    std::string errorText;
    // Other JSON, or an empty "error", leaves the message empty for the fallbacks below.
    if (json::decodeObject(*value, {json::text("error", errorText)})) message = errorText;
  }
  // A whole error page would bury the one line the user needs.
  if (message.empty()) message = base::bodyExcerpt(body);
  if (message.empty()) message = std::string(platform::reasonPhrase(status));
  return makeAPIError(status, std::move(message));
}

}  // namespace apiclient
