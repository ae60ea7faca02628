#include "platform/curl_request.h"

#include <initializer_list>

#include "base/quote.h"
#include "platform/http_failure.h"
#include "platform/http_text.h"

namespace platform {
namespace {

constexpr long connectTimeoutSeconds = 30;

// Methods whose request carries a body even when the caller gives none, so
// that it goes out with "Content-Length: 0".
bool expectsBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

std::optional<std::string> firstSet(const EnvLookup& getenv,
                                    std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto value = getenv(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

void addHeaders(CurlOptions& options, CurlHeaderList& headers, const Hop& hop,
                const HttpRequest& request, bool sendToken, bool withBody) {
  bool outOfMemory = false;
  auto add = [&](const std::string& line) { outOfMemory |= !headers.add(line); };
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    bool isContentType = equalsIgnoreCase(name, "Content-Type");
    if (isContentType && hop.dropContentType) continue;
    hasContentType |= isContentType;
    // "Name;" is libcurl's way to send a header with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  if (sendToken) add("Authorization: Bearer " + request.bearerToken);
  if (withBody) {
    // An empty header removes one that libcurl would add: waiting for
    // "100 Continue" can stall a large upload, and a body we did not type
    // must not be sent as a form.
    add("Expect:");
    if (!hasContentType) add("Content-Type:");
  }
  options.set(CURLOPT_HTTPHEADER, headers.get());
  if (outOfMemory) options.fail(CURLE_OUT_OF_MEMORY);
}

void setMethodAndBody(CurlOptions& options, const Hop& hop, bool withBody) {
  if (hop.method == "HEAD") {
    options.set(CURLOPT_NOBODY, 1L);
  } else if (withBody) {
    // Handed over without a copy; a non-null pointer even for an empty body,
    // or libcurl would read the body from its read callback (stdin).
    std::string_view body = hop.body.value_or(std::string_view());
    options.set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    options.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (hop.method != "POST") options.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    options.set(CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") options.set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
}

}  // namespace

base::Result<void> checkRequest(const HttpRequest& request) {
  auto invalid = [&](std::string_view what) {
    return base::fail(
        httpFailure(HttpFailureStage::InvalidRequest, request.method, request.url, what));
  };
  if (!isToken(request.method)) {
    return base::fail(base::Error::withPayload(
        "invalid method " + base::quote(request.method) + " for " + base::quote(request.url),
        HttpFailure{HttpFailureStage::InvalidRequest}));
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return invalid("invalid header field name " + base::quote(name));
    if (!isFieldValue(value)) return invalid("invalid header field value for " + base::quote(name));
  }
  if (!isFieldValue(request.bearerToken)) return invalid("invalid bearer token");
  return {};
}

ProxySettings proxyFor(std::string_view scheme, const EnvLookup& getenv) {
  return {scheme == "https" ? firstSet(getenv, {"HTTPS_PROXY", "https_proxy"})
                            : firstSet(getenv, {"HTTP_PROXY", "http_proxy"}),
          firstSet(getenv, {"NO_PROXY", "no_proxy"})};
}

void prepareRequest(CurlOptions& options, CurlHeaderList& headers, const Hop& hop,
                    const HttpRequest& request, bool sendToken, const ProxySettings& proxy) {
  options.set(CURLOPT_URL, hop.url.c_str());
  options.set(CURLOPT_NOSIGNAL, 1L);
  options.set(CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  options.set(CURLOPT_PATH_AS_IS, 1L);
  options.set(CURLOPT_PROTOCOLS_STR, "http,https");
  options.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by the transport itself, under its own policy.
  options.set(CURLOPT_FOLLOWLOCATION, 0L);
  options.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  // Set explicitly, even when empty, so that libcurl reads no proxy variable
  // of its own (it would take ALL_PROXY and the real environment).
  options.set(CURLOPT_PROXY, proxy.proxy ? proxy.proxy->c_str() : "");
  options.set(CURLOPT_NOPROXY, proxy.noProxy ? proxy.noProxy->c_str() : "");

  bool withBody = hop.method != "HEAD" && (hop.body || expectsBody(hop.method));
  setMethodAndBody(options, hop, withBody);
  addHeaders(options, headers, hop, request, sendToken, withBody);
}

}  // namespace platform
