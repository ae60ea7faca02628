/*
 * Composes the error for a failed request: readable text for people, plus the stage as a payload
 * that code can branch on.
 */
#include "platform/http_failure.h"

#include <string>
#include <utility>

#include "base/quote.h"

namespace platform {

base::Error httpFailure(HttpFailureStage stage, std::string_view method, std::string_view url,
                        std::string_view what) {
  std::string message = std::string(method) + " " + base::quote(url) + ": " + std::string(what);
  return base::Error::withPayload(std::move(message), HttpFailure{stage});
}

}  // namespace platform
