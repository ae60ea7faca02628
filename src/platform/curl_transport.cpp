// The transport: loads libcurl on the first request, then carries each
// request hop by hop, following redirects under its own policy.
#include "platform/curl_transport.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/try.h"
#include "platform/curl_library.h"
#include "platform/curl_reply.h"
#include "platform/curl_request.h"
#include "platform/curl_url.h"
#include "platform/curl_watch.h"
#include "platform/http_failure.h"
#include "platform/http_text.h"
#include "platform/redirect_policy.h"
#include "platform/stall_limit.h"

namespace platform {
namespace {

// The reply to one hop. bodyError is set when the headers arrived but the
// body could not be read to its end.
struct Reply {
  long status = 0;
  std::string body;
  bool truncated = false;
  bool streamed = false;
  std::optional<std::string> location;
  std::optional<base::Error> bodyError;
};

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(EnvLookup getenv, std::string library)
      : getenv_(std::move(getenv)), library_(std::move(library)) {}

  base::Result<HttpResponse> send(const HttpRequest& request) override;

 private:
  base::Result<void> ensureLoaded();
  base::Result<Reply> perform(const Hop& hop, const HttpRequest& request, bool sendToken,
                              std::chrono::seconds stallLimit);

  EnvLookup getenv_;
  std::string library_;
  std::mutex mutex_;
  std::optional<CurlApi> api_;
  std::optional<CurlEasy> easy_;  // kept between requests so that connections are reused
};

base::Result<void> CurlTransport::ensureLoaded() {
  if (easy_) return {};
  if (!api_) {
    PLOVEX_TRY_ASSIGN(api_, curlApi(library_));
  }
  PLOVEX_TRY_ASSIGN(auto easy, CurlEasy::create(*api_));
  easy_.emplace(std::move(easy));
  return {};
}

// libcurl's text for `rc`, with the detail from its error buffer.
std::string curlProblem(const CurlApi& api, CURLcode rc, const char* errorBuffer) {
  std::string problem = api.easyStrerror(rc);
  std::string_view detail = trimSpace(errorBuffer);
  // The detail often ends with the general text again.
  if (std::string repeated = ": " + problem; detail.ends_with(repeated)) {
    detail.remove_suffix(repeated.size());
  }
  if (!detail.empty() && detail != problem) problem += ": " + std::string(detail);
  return problem;
}

// Where a hop goes, as a stall message names it.
std::string hostOf(const Origin& origin) {
  return origin.port.empty() ? origin.host : origin.host + ":" + origin.port;
}

base::Result<Reply> CurlTransport::perform(const Hop& hop, const HttpRequest& request,
                                           bool sendToken, std::chrono::seconds stallLimit) {
  const CurlApi& api = *api_;
  CURL* easy = easy_->get();
  // Options of one hop never leak into the next, and nothing that points
  // into this frame stays set on the handle once it returns. Resetting keeps
  // the open connections.
  struct ResetOnExit {
    const CurlApi& api;
    CURL* easy;
    ~ResetOnExit() { api.easyReset(easy); }
  } resetOnExit{api, easy};
  api.easyReset(easy);

  Exchange exchange(request.maxResponseBody, request.maxErrorBody);
  if (request.onBody) exchange.sink = &request.onBody;
  char errorBuffer[CURL_ERROR_SIZE] = "";
  CurlHeaderList headers(api);
  CurlOptions options(api, easy);
  options.set(CURLOPT_ERRORBUFFER, errorBuffer);
  captureReply(options, exchange);
  prepareRequest(options, headers, hop, request, sendToken, proxyFor(hop.origin.scheme, getenv_));
  TransferWatch watch(api, easy, stallLimit, request.onUpload);
  watchTransfer(options, watch);
  if (auto ready = options.result(); !ready) {
    return base::fail(
        httpFailure(HttpFailureStage::Transport, hop.method, hop.url, ready.error().message()));
  }

  CURLcode rc = api.easyPerform(easy);

  std::string problem;
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && exchange.truncated)) {
    problem = watch.stalled ? stallMessage(hostOf(hop.origin), stallLimit)
                            : curlProblem(api, rc, errorBuffer);
    if (!exchange.finalHeaders) {
      return base::fail(httpFailure(HttpFailureStage::Transport, hop.method, hop.url, problem));
    }
  } else if (!exchange.finalHeaders) {
    // libcurl accepts a reply cut off inside its headers as complete.
    return base::fail(httpFailure(HttpFailureStage::Transport, hop.method, hop.url,
                                  "the reply ended inside its headers"));
  }

  Reply reply;
  api.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(exchange.body);
  reply.truncated = exchange.truncated;
  reply.streamed = exchange.streamed;
  reply.location = std::move(exchange.location);
  if (!problem.empty()) {
    reply.bodyError = httpFailure(HttpFailureStage::ReadingBody, hop.method, hop.url, problem);
  }
  return reply;
}

base::Result<HttpResponse> CurlTransport::send(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  PLOVEX_TRY(checkRequest(request));
  auto stallLimit = stallLimitFrom(getenv_("PLOVEX_TIMEOUT"));
  if (!stallLimit) {
    return base::fail(httpFailure(HttpFailureStage::InvalidRequest, request.method, request.url,
                                  stallLimit.error().message()));
  }

  if (auto loaded = ensureLoaded(); !loaded) {
    return base::fail(httpFailure(HttpFailureStage::Transport, request.method, request.url,
                                  loaded.error().message()));
  }

  CurlUrlParser urls(*api_);
  PLOVEX_TRY_ASSIGN(auto first, firstHop(urls, request));
  Hop hop = first;
  for (int redirects = 0;; ++redirects) {
    bool sendToken = !request.bearerToken.empty() && sendsToken(hop, first.origin);
    PLOVEX_TRY_ASSIGN(auto reply, perform(hop, request, sendToken, *stallLimit));

    if (!isRedirect(reply.status) || !reply.location) {
      if (reply.bodyError) return base::fail(std::move(*reply.bodyError));
      return HttpResponse{reply.status, std::move(reply.body), reply.truncated, reply.streamed};
    }

    // Follow the redirect; its body is of no use.
    PLOVEX_TRY_ASSIGN(auto next, redirectHop(urls, hop, reply.status, *reply.location, redirects));
    hop = std::move(next);
  }
}

std::optional<std::string> realGetenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::unique_ptr<HttpTransport> makeCurlTransport(EnvLookup getenv, std::string library) {
  return std::make_unique<CurlTransport>(std::move(getenv), std::move(library));
}

HttpTransport& defaultTransport() {
  static CurlTransport transport(realGetenv, curlLibrary);
  return transport;
}

}  // namespace platform
