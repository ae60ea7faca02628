/*
 * Turns URL text into origins and absolute URLs through libcurl's URL functions. Both public
 * methods build a handle of their own, load it and read parts back, so no state passes between
 * calls, and a rejected URL comes back as an error with libcurl's text.
 */
#include "platform/curl_url.h"

#include <utility>

#include "base/try.h"
#include "platform/http_text.h"

namespace platform {
namespace {

class UrlHandle {
 public:
  // The handle is null when memory runs out; set() reports that, so it must succeed before get()
  // or origin() is called.
  explicit UrlHandle(const CurlApi& api) : api_(api), handle_(api.url()) {}
  ~UrlHandle() { api_.urlCleanup(handle_); }
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;

  // Parses `url`, resolved against what the handle holds when it is relative.
  base::Result<void> set(const std::string& url, unsigned flags) {
    if (handle_ == nullptr) return base::fail("out of memory");
    CURLUcode rc = api_.urlSet(handle_, CURLUPART_URL, url.c_str(), flags);
    if (rc != CURLUE_OK) return base::fail(api_.urlStrerror(rc));
    return {};
  }

  base::Result<std::string> get(CURLUPart part, unsigned flags) const {
    char* text = nullptr;
    CURLUcode rc = api_.urlGet(handle_, part, &text, flags);
    if (rc != CURLUE_OK) return base::fail(api_.urlStrerror(rc));
    std::string out = text;
    api_.free(text);
    return out;
  }

  base::Result<Origin> origin() const {
    PLOVEX_TRY_ASSIGN(auto scheme, get(CURLUPART_SCHEME, 0));
    PLOVEX_TRY_ASSIGN(auto host, get(CURLUPART_HOST, 0));
    // The flag fills in the scheme's port when the URL names none, so https with and without :443
    // give equal origins.
    PLOVEX_TRY_ASSIGN(auto port, get(CURLUPART_PORT, CURLU_DEFAULT_PORT));
    return Origin{asciiLower(scheme), asciiLower(host), port};
  }

 private:
  const CurlApi& api_;
  CURLU* handle_;
};

}  // namespace

base::Result<Origin> CurlUrlParser::originOf(const std::string& url) const {
  UrlHandle handle(api_);
  PLOVEX_TRY(handle.set(url, 0));
  return handle.origin();
}

base::Result<ParsedUrl> CurlUrlParser::resolve(const std::string& base,
                                               const std::string& reference) const {
  UrlHandle handle(api_);
  PLOVEX_TRY(handle.set(base, 0));
  // This second set() resolves against the base: path /x/y with ../z gives /z.
  PLOVEX_TRY(handle.set(reference, CURLU_URLENCODE | CURLU_ALLOW_SPACE));
  PLOVEX_TRY_ASSIGN(auto url, handle.get(CURLUPART_URL, 0));
  PLOVEX_TRY_ASSIGN(auto origin, handle.origin());
  return ParsedUrl{std::move(url), std::move(origin)};
}

}  // namespace platform
