#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/api_error.h"
#include "apiclient/wire_records.h"
#include "base/error.h"
#include "base/json.h"
#include "base/try.h"
#include "models/records.h"
#include "platform/http.h"

namespace apiclient {

// A JSON-over-HTTP client for the service's /api/v1 interface: a base URL
// ("<scheme>://<host>", no trailing slash), a bearer token (empty when not
// signed in) and the transport that carries the requests. It never changes
// after construction.
//
// Every operation returns the record(s) or an Error: a refusal by the service
// is an APIError payload on the error itself, never wrapped; anything else
// reads "http request: ...", "create request: ..." or "decode response: ...".
class Client {
 public:
  Client(std::string baseURL, std::string token, platform::HttpTransport& http)
      : baseURL_(std::move(baseURL)), token_(std::move(token)), http_(&http) {}

  static Client New(std::string baseURL, std::string token, platform::HttpTransport& http) {
    return Client(std::move(baseURL), std::move(token), http);
  }
  static Client NewUnauthenticated(std::string baseURL, platform::HttpTransport& http) {
    return Client(std::move(baseURL), "", http);
  }

  const std::string& baseURL() const { return baseURL_; }

  // Sign-in.
  base::Result<TokenResponse> TokenPassword(const std::string& email,
                                            const std::string& password) const;
  // With a code verifier (PKCE), it is sent along with the code.
  base::Result<TokenResponse> TokenAuthorizationCode(const std::string& code,
                                                     const std::string& codeVerifier = "") const;
  base::Result<TokenResponse> TokenDeviceCode(const std::string& deviceCode) const;
  base::Result<DeviceAuthResponse> DeviceAuthorize() const;
  // No user (and no error) when the reply carries none.
  base::Result<std::optional<models::User>> Me() const;

  // Instances.
  base::Result<CreateInstanceResponse> CreateInstance() const;
  base::Result<std::vector<models::Instance>> ListInstances() const;
  // The same instances, each handed to `each` as it is read, so that a long
  // list is never held whole.
  base::Result<void> EachInstance(
      const std::function<base::Result<void>(const models::Instance&)>& each) const;
  base::Result<models::Instance> GetInstance(const std::string& identifier) const;
  base::Result<models::Instance> RenameInstance(const std::string& identifier,
                                                const std::string& newName) const;
  base::Result<void> DeleteInstance(const std::string& identifier) const;
  // Moves an anonymously deployed instance into the caller's account.
  base::Result<ClaimResponse> Claim(const std::string& claimToken) const;

  // Publishes a site: `body` is the deploy request document, sent as it is
  // (not copied). The reply alone decides, whatever its status. Failures
  // read "creating request: ...", "request failed: ...", "reading response:
  // ..." or "unexpected response: <the whole reply>" (also for a reply with
  // neither "url" nor "error"). `onUpload` is told how much of the body has
  // gone out as it goes.
  base::Result<DeployResponse> Deploy(
      std::string_view body,
      std::function<void(uint64_t sent, uint64_t total)> onUpload = {}) const;

  // Deployments.
  base::Result<std::vector<models::Deployment>> ListDeployments(const std::string& instance) const;
  // The same deployments, each handed to `each` as it is read.
  base::Result<void> EachDeployment(
      const std::string& instance,
      const std::function<base::Result<void>(const models::Deployment&)>& each) const;
  base::Result<DeploymentLogs> GetDeploymentLogs(const std::string& instance, int64_t depID) const;
  // The same log handed to `piece` in order as it is decoded from the reply
  // while the reply arrives, so that neither is ever held whole. It fails as
  // GetDeploymentLogs does, with the same message; but the log before the
  // point where a reply turns out malformed has been handed on by then, and
  // a reply with several "logs" texts hands on each in turn (the record
  // keeps the last). An empty log hands on nothing. The status is checked
  // but not kept.
  base::Result<void> EachDeploymentLogPiece(
      const std::string& instance, int64_t depID,
      const std::function<void(std::string_view)>& piece) const;

  using Decoder = std::function<base::Result<void>(const json::Value&)>;

  // Sends a request and decodes the reply's first JSON value with `decode`
  // (skipped without a decoder or on status 204).
  base::Result<void> doJSON(std::string_view method, const std::string& path,
                            const std::optional<std::string>& body, const Decoder& decode) const;
  // GETs `path`, a JSON array (or null: none), and hands `each` every element
  // decoded by `fields` into one record, reset for each: only one record is
  // held at a time. At most maxListBytes / sizeof(T) elements are taken.
  template <class T>
  base::Result<void> forEachListed(const std::string& path, const json::RecordFields& fields,
                                   const std::function<base::Result<void>(const T&)>& each) const;
  // The same, kept as a list.
  template <class T>
  base::Result<std::vector<T>> getList(const std::string& path,
                                       const json::RecordFields& fields) const;
  // Sends a request and ignores the body of a successful reply.
  base::Result<void> doNoContent(std::string_view method, const std::string& path,
                                 const std::optional<std::string>& body) const;

 private:
  // Where a successful reply's body may go as it arrives, instead of being
  // held (see HttpRequest::onBody); empty holds it.
  using BodySink = std::function<void(std::string_view)>;

  base::Result<platform::HttpResponse> doRequest(std::string_view method, const std::string& path,
                                                 const std::optional<std::string>& body,
                                                 BodySink onBody = {}) const;
  // doRequest, with a status of 400 or above turned into the service's error.
  base::Result<platform::HttpResponse> doAccepted(std::string_view method, const std::string& path,
                                                  const std::optional<std::string>& body,
                                                  BodySink onBody = {}) const;
  // GETs `path` and feeds a successful reply's body to `stream` (a reader
  // with feed() and finish(), such as json::ArrayStream) as it arrives, or
  // whole from a transport that cannot stream; the stream's failure reads
  // "decode response: ...". A 204 feeds nothing.
  template <class Stream>
  base::Result<void> readStreamed(const std::string& path, Stream& stream) const;

  std::string baseURL_;
  std::string token_;
  platform::HttpTransport* http_;
};

// Decodes a deploy reply: an object (or null) whose "url", "error" and
// "claim_token" are texts, keys matched without regard to case; "site" may
// hold anything.
base::Result<DeployResponse> decodeDeployResponse(std::string_view body);
// A list may have at most as many elements as records of this many bytes
// would hold, so that a reply of many tiny objects cannot grow into
// gigabytes of records, or of rows and output made from them.
inline constexpr size_t maxListBytes = 64 << 20;

// The identifier as exactly one path segment: everything but A-Z a-z 0-9
// and -._~ percent-encoded, and "." or ".." written with %2E so that nothing
// on the way treats them as dot segments.
std::string pathSegment(std::string_view identifier);

base::Error tooManyRecords(size_t limit);

template <class Stream>
base::Result<void> Client::readStreamed(const std::string& path, Stream& stream) const {
  PLOVEX_TRY_ASSIGN(auto response,
                    doAccepted("GET", path, std::nullopt,
                               [&stream](std::string_view piece) { stream.feed(piece); }));
  if (response.status == 204) return {};
  if (!response.streamed) stream.feed(response.body);
  PLOVEX_TRY(base::withContext("decode response", stream.finish()));
  return {};
}

template <class T>
base::Result<void> Client::forEachListed(
    const std::string& path, const json::RecordFields& fields,
    const std::function<base::Result<void>(const T&)>& each) const {
  constexpr size_t limit = maxListBytes / sizeof(T);
  size_t count = 0;
  T record;
  // One record for every element: its strings keep their storage.
  json::RecordList list{fields, [&record]() -> void* { return &record; },
                        [&](base::Result<void> decoded) -> base::Result<void> {
                          if (++count > limit) return base::fail(tooManyRecords(limit));
                          PLOVEX_TRY(decoded);
                          return each(record);
                        }};
  // The elements are read as the reply arrives, so that a long list is
  // never held as text either.
  json::ArrayStream elements(std::move(list));
  return readStreamed(path, elements);
}

template <class T>
base::Result<std::vector<T>> Client::getList(const std::string& path,
                                             const json::RecordFields& fields) const {
  std::vector<T> list;
  PLOVEX_TRY(forEachListed<T>(path, fields, [&list](const T& record) -> base::Result<void> {
    list.push_back(record);
    return {};
  }));
  return list;
}

}  // namespace apiclient
