/*
 * Runs the requests behind the client's operations in layers. doRequest fills in the request and
 * labels transport failures, doAccepted turns refusals by status into errors, and doJSON and
 * doNoContent decode or drop the reply that remains. The streamed reads in client.h enter at
 * doAccepted with a sink, while Deploy talks to the transport itself and shares none of these
 * steps.
 */
#include "apiclient/client.h"

#include "base/format.h"
#include "base/json.h"
#include "base/try.h"
#include "base/url_query.h"

namespace apiclient {

namespace {

// Success replies are decoded whole; this bounds what a broken or hostile
// service can make us hold.
constexpr size_t maxReplyBody = 64 << 20;

}  // namespace

base::Result<platform::HttpResponse> Client::doRequest(std::string_view method,
                                                       const std::string& path,
                                                       const std::optional<std::string>& body,
                                                       BodySink onBody) const {
  platform::HttpRequest request;
  request.method = std::string(method);
  request.url = baseURL_ + path;
  if (body) {
    request.body = *body;
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.bearerToken = token_;
  request.maxResponseBody = maxReplyBody;
  request.maxErrorBody = maxErrorBody;
  request.onBody = std::move(onBody);
  auto response = http_->send(request);
  if (!response) {
    // The stage is known only when the error carries an HttpFailure; an error without one falls
    // through to the "http request" label.
    const auto* failure = response.error().payload<platform::HttpFailure>();
    if (failure && failure->stage == platform::HttpFailureStage::InvalidRequest) {
      return base::failWrapped("create request", response.error());
    }
    return base::failWrapped("http request", response.error());
  }
  return response;
}

base::Result<platform::HttpResponse> Client::doAccepted(std::string_view method,
                                                        const std::string& path,
                                                        const std::optional<std::string>& body,
                                                        BodySink onBody) const {
  PLOVEX_TRY_ASSIGN(auto response, doRequest(method, path, body, std::move(onBody)));
  // Passed on without added context, so that asAPIError finds the refusal on the error itself. A
  // 399 still counts as accepted, a 400 does not.
  if (response.status >= 400) return base::fail(parseError(response.status, response.body));
  return response;
}

base::Result<void> Client::doJSON(std::string_view method, const std::string& path,
                                  const std::optional<std::string>& body,
                                  const Decoder& decode) const {
  PLOVEX_TRY_ASSIGN(auto response, doAccepted(method, path, body));
  // Tested before parsing because a 204 has no body to parse; the caller's record then keeps its
  // initial values.
  if (!decode || response.status == 204) return {};
  PLOVEX_TRY_ASSIGN(auto value,
                    base::withContext("decode response", json::parseFirst(response.body)));
  PLOVEX_TRY(base::withContext("decode response", decode(value)));
  return {};
}

base::Result<void> Client::doNoContent(std::string_view method, const std::string& path,
                                       const std::optional<std::string>& body) const {
  PLOVEX_TRY(doAccepted(method, path, body));
  return {};
}

base::Error tooManyRecords(size_t limit) {
  return base::Error(base::format("more than %zu records in one list", limit));
}

// Dots are not percent-encoded, so the two dot segments need their own cases before the general
// call. "..." is no dot segment and passes unchanged.
std::string pathSegment(std::string_view identifier) {
  if (identifier == ".") return "%2E";
  if (identifier == "..") return "%2E%2E";
  return base::percentEncode(identifier);
}

}  // namespace apiclient
