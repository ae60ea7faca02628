// The one place that calls libcurl. The library is opened with dlopen on the
// first request; <curl/curl.h> only supplies types and constants.
#include "platform/curl_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/quote.h"

namespace platform {
namespace {

constexpr int maxRedirects = 10;
constexpr long connectTimeoutSeconds = 30;

// The libcurl functions in use, resolved from the loaded library.
struct CurlApi {
  decltype(&curl_global_init) globalInit;
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_reset) easyReset;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  decltype(&curl_url) url;
  decltype(&curl_url_set) urlSet;
  decltype(&curl_url_get) urlGet;
  decltype(&curl_url_cleanup) urlCleanup;
  decltype(&curl_url_strerror) urlStrerror;
  decltype(&curl_free) free;
};

base::Result<CurlApi> loadCurl(const std::string& library) {
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return base::fail("cannot load " + library + ": " + dlerror());
  CurlApi api{};
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    void* symbol = dlsym(lib, name);
    if (symbol == nullptr && missing.empty()) missing = name;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(symbol);
  };
  resolve(api.globalInit, "curl_global_init");
  resolve(api.easyInit, "curl_easy_init");
  resolve(api.easySetopt, "curl_easy_setopt");
  resolve(api.easyPerform, "curl_easy_perform");
  resolve(api.easyGetinfo, "curl_easy_getinfo");
  resolve(api.easyReset, "curl_easy_reset");
  resolve(api.easyCleanup, "curl_easy_cleanup");
  resolve(api.easyStrerror, "curl_easy_strerror");
  resolve(api.slistAppend, "curl_slist_append");
  resolve(api.slistFreeAll, "curl_slist_free_all");
  resolve(api.url, "curl_url");
  resolve(api.urlSet, "curl_url_set");
  resolve(api.urlGet, "curl_url_get");
  resolve(api.urlCleanup, "curl_url_cleanup");
  resolve(api.urlStrerror, "curl_url_strerror");
  resolve(api.free, "curl_free");
  if (!missing.empty()) {
    dlclose(lib);
    return base::fail("cannot load " + library + ": it has no " + missing);
  }
  // The library stays loaded for the rest of the process: unloading libcurl
  // and its TLS library is not safe.
  if (CURLcode rc = api.globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return base::fail("cannot initialise " + library + ": " + api.easyStrerror(rc));
  }
  return api;
}

// The process loads the usual library once, whatever the number of transports.
base::Result<CurlApi> curlApi(const std::string& library) {
  if (library == curlLibrary) {
    static const base::Result<CurlApi> loaded = loadCurl(library);
    return loaded;
  }
  return loadCurl(library);
}

base::Error failure(HttpFailureStage stage, std::string_view method, std::string_view url,
                    std::string_view what) {
  std::string message = std::string(method) + " " + base::quote(url) + ": " + std::string(what);
  return base::Error::withPayload(std::move(message), HttpFailure{stage});
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// A token of the HTTP grammar: what a method or a header name may be made of.
bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// A header value that cannot end its line early or smuggle another header.
bool isFieldValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Scheme, host and port, the port made explicit when the URL leaves it out.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

class UrlHandle {
 public:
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
    auto scheme = get(CURLUPART_SCHEME, 0);
    if (!scheme) return base::fail(scheme.error());
    auto host = get(CURLUPART_HOST, 0);
    if (!host) return base::fail(host.error());
    auto port = get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!port) return base::fail(port.error());
    return Origin{asciiLower(*scheme), asciiLower(*host), *port};
  }

 private:
  const CurlApi& api_;
  CURLU* handle_;
};

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The request as it goes out on one leg of a chain of redirects.
struct Hop {
  std::string method;
  std::string url;
  Origin origin;
  std::optional<std::string_view> body;
  bool dropContentType = false;
};

// What the callbacks learn about the reply of one hop.
struct Exchange {
  Exchange(size_t maxBody, size_t maxErrorBody) : maxBody(maxBody), maxErrorBody(maxErrorBody) {}
  size_t maxBody;
  size_t maxErrorBody;  // applies once the status line says 400 or above
  std::string body;
  bool truncated = false;
  long status = 0;            // from the latest status line
  bool finalHeaders = false;  // the headers of a final (non-1xx) reply are complete
  std::optional<std::string> location;
};

size_t bodyLimit(const Exchange& exchange) {
  return exchange.status >= 400 ? exchange.maxErrorBody : exchange.maxBody;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  size_t limit = bodyLimit(*exchange);
  size_t room = limit > exchange->body.size() ? limit - exchange->body.size() : 0;
  if (length <= room) {
    exchange->body.append(data, length);
    return length;
  }
  // Taking less than offered makes libcurl stop the transfer: a huge reply
  // costs no more than the cap.
  exchange->body.append(data, room);
  exchange->truncated = true;
  return room;
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The code on a status line such as "HTTP/1.1 200 OK"; 0 when it has none.
long statusOf(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The trimmed value of a header line whose name (with its colon, in lower
// case) is `name`, matched without regard to case.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() < name.size() || !equalsIgnoreCase(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  return trimSpace(line.substr(name.size()));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply's headers are forgotten.
    exchange->status = statusOf(line);
    exchange->finalHeaders = false;
    exchange->location.reset();
  } else if (trimSpace(line).empty()) {
    if (exchange->status >= 200) exchange->finalHeaders = true;
  } else if (!exchange->finalHeaders) {
    if (auto value = headerValue(line, "location:"); value && !exchange->location) {
      // An empty Location redirects nowhere: the reply is returned as it is.
      if (!value->empty()) exchange->location = std::string(*value);
    } else if (auto declared = headerValue(line, "content-length:"); declared) {
      // Room for the whole body at once rather than growing it by copies; the
      // cap keeps a false length from costing more than the body could.
      size_t length = 0;
      auto [end, ec] =
          std::from_chars(declared->data(), declared->data() + declared->size(), length);
      if (ec == std::errc() && end == declared->data() + declared->size()) {
        exchange->body.reserve(std::min(length, bodyLimit(*exchange)));
      }
    }
  }
  return length;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Methods whose request carries a body even when the caller gives none, so
// that it goes out with "Content-Length: 0".
bool expectsBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// The reply to one hop. bodyError is set when the headers arrived but the
// body could not be read to its end.
struct Reply {
  long status = 0;
  std::string body;
  bool truncated = false;
  std::optional<std::string> location;
  std::optional<base::Error> bodyError;
};

// The hop that follows `hop` when its reply redirects, after `followed`
// redirects already; a refused redirect fails as a transport failure.
base::Result<Hop> redirectHop(const CurlApi& api, const Hop& hop, const Reply& reply,
                              int followed) {
  auto refuse = [&](const Hop& next, std::string_view what) {
    return base::fail(failure(HttpFailureStage::Transport, next.method, next.url, what));
  };
  UrlHandle target(api);
  auto nextUrl = [&]() -> base::Result<std::string> {
    if (auto current = target.set(hop.url, 0); !current) return base::fail(current.error());
    auto location = target.set(*reply.location, CURLU_URLENCODE | CURLU_ALLOW_SPACE);
    if (!location) return base::fail(location.error());
    return target.get(CURLUPART_URL, 0);
  }();
  base::Result<Origin> nextOrigin = nextUrl ? target.origin() : base::fail(nextUrl.error());
  if (!nextOrigin) {
    return refuse(hop, "invalid redirect location " + base::quote(*reply.location) + ": " +
                           nextOrigin.error().message());
  }

  Hop next{hop.method, *nextUrl, *nextOrigin, hop.body, hop.dropContentType};
  bool keepsMethod = reply.status == 307 || reply.status == 308;
  if (!keepsMethod && hop.method != "GET" && hop.method != "HEAD") {
    // As browsers do: the request becomes a GET without its body.
    next.method = "GET";
    next.body.reset();
    next.dropContentType = true;
  }
  if (followed == maxRedirects) {
    return refuse(next, "stopped after " + std::to_string(maxRedirects) + " redirects");
  }
  if (!isWebScheme(next.origin.scheme)) {
    return refuse(next, "refused redirect to protocol scheme " + base::quote(next.origin.scheme));
  }
  if (hop.origin.scheme == "https" && next.origin.scheme == "http") {
    return refuse(next, "refused redirect from https to http");
  }
  if (keepsMethod && next.body && next.origin != hop.origin) {
    return refuse(next, "refused to resend the request body to another origin on a " +
                            std::to_string(reply.status) + " redirect");
  }
  return next;
}

class HeaderList {
 public:
  explicit HeaderList(const CurlApi& api) : api_(api) {}
  ~HeaderList() { api_.slistFreeAll(list_); }
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  bool add(const std::string& line) {
    curl_slist* grown = api_.slistAppend(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  const CurlApi& api_;
  curl_slist* list_ = nullptr;
};

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(EnvLookup getenv, std::string library)
      : getenv_(std::move(getenv)), library_(std::move(library)) {}

  ~CurlTransport() override {
    if (easy_ != nullptr) api_->easyCleanup(easy_);
  }

  base::Result<HttpResponse> send(const HttpRequest& request) override;

 private:
  base::Result<void> ensureLoaded();
  base::Result<Reply> perform(const Hop& hop, const HttpRequest& request, bool sendToken);
  std::optional<std::string> firstSet(std::initializer_list<std::string_view> names) const;

  EnvLookup getenv_;
  std::string library_;
  std::mutex mutex_;
  std::optional<CurlApi> api_;
  CURL* easy_ = nullptr;  // kept between requests so that connections are reused
};

base::Result<void> CurlTransport::ensureLoaded() {
  if (easy_ != nullptr) return {};
  if (!api_) {
    auto api = curlApi(library_);
    if (!api) return base::fail(api.error());
    api_ = *api;
  }
  easy_ = api_->easyInit();
  if (easy_ == nullptr) return base::fail("cannot create a libcurl handle");
  return {};
}

std::optional<std::string> CurlTransport::firstSet(
    std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names) {
    if (auto value = getenv_(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

base::Result<Reply> CurlTransport::perform(const Hop& hop, const HttpRequest& request,
                                           bool sendToken) {
  const CurlApi& api = *api_;
  // Options of one hop never leak into the next, and nothing that points
  // into this frame stays set on the handle once it returns. Resetting keeps
  // the open connections.
  struct ResetOnExit {
    const CurlApi& api;
    CURL* easy;
    ~ResetOnExit() { api.easyReset(easy); }
  } resetOnExit{api, easy_};
  api.easyReset(easy_);

  Exchange exchange(request.maxResponseBody, request.maxErrorBody);
  char errorBuffer[CURL_ERROR_SIZE] = "";
  HeaderList headers(api);
  bool outOfMemory = false;
  auto addHeader = [&](const std::string& line) { outOfMemory |= !headers.add(line); };

  bool withBody = hop.method != "HEAD" && (hop.body || expectsBody(hop.method));
  bool hasContentType = false;
  for (const auto& [name, value] : request.headers) {
    bool isContentType = equalsIgnoreCase(name, "Content-Type");
    if (isContentType && hop.dropContentType) continue;
    hasContentType |= isContentType;
    // "Name;" is libcurl's way to send a header with an empty value.
    addHeader(value.empty() ? name + ";" : name + ": " + value);
  }
  if (sendToken) addHeader("Authorization: Bearer " + request.bearerToken);
  if (withBody) {
    // An empty header removes one that libcurl would add: waiting for
    // "100 Continue" can stall a large upload, and a body we did not type
    // must not be sent as a form.
    addHeader("Expect:");
    if (!hasContentType) addHeader("Content-Type:");
  }

  CURLcode setupError = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setupError == CURLE_OK) setupError = api.easySetopt(easy_, option, value);
  };
  set(CURLOPT_URL, hop.url.c_str());
  set(CURLOPT_ERRORBUFFER, errorBuffer);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));

  // Set explicitly, even when empty, so that libcurl reads no proxy variable
  // of its own (it would take ALL_PROXY and the real environment).
  std::optional<std::string> proxy = hop.origin.scheme == "https"
                                         ? firstSet({"HTTPS_PROXY", "https_proxy"})
                                         : firstSet({"HTTP_PROXY", "http_proxy"});
  std::optional<std::string> noProxy = firstSet({"NO_PROXY", "no_proxy"});
  set(CURLOPT_PROXY, proxy ? proxy->c_str() : "");
  set(CURLOPT_NOPROXY, noProxy ? noProxy->c_str() : "");

  if (hop.method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (withBody) {
    // Handed over without a copy; a non-null pointer even for an empty body,
    // or libcurl would read the body from its read callback (stdin).
    std::string_view body = hop.body.value_or(std::string_view());
    set(CURLOPT_POSTFIELDS, body.empty() ? "" : body.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (hop.method != "POST") set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  } else {
    set(CURLOPT_HTTPGET, 1L);
    if (hop.method != "GET") set(CURLOPT_CUSTOMREQUEST, hop.method.c_str());
  }
  set(CURLOPT_HTTPHEADER, headers.get());

  if (outOfMemory) setupError = CURLE_OUT_OF_MEMORY;
  if (setupError != CURLE_OK) {
    return base::fail(
        failure(HttpFailureStage::Transport, hop.method, hop.url,
                std::string("setting up the request: ") + api.easyStrerror(setupError)));
  }

  CURLcode rc = api.easyPerform(easy_);

  std::string problem;
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && exchange.truncated)) {
    problem = api.easyStrerror(rc);
    std::string_view detail = trimSpace(errorBuffer);
    // The detail often ends with the general text again.
    if (std::string repeated = ": " + problem; detail.ends_with(repeated)) {
      detail.remove_suffix(repeated.size());
    }
    if (!detail.empty() && detail != problem) problem += ": " + std::string(detail);
    if (!exchange.finalHeaders) {
      return base::fail(failure(HttpFailureStage::Transport, hop.method, hop.url, problem));
    }
  } else if (!exchange.finalHeaders) {
    // libcurl accepts a reply cut off inside its headers as complete.
    return base::fail(failure(HttpFailureStage::Transport, hop.method, hop.url,
                                  "the reply ended inside its headers"));
  }

  Reply reply;
  api.easyGetinfo(easy_, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(exchange.body);
  reply.truncated = exchange.truncated;
  reply.location = std::move(exchange.location);
  if (!problem.empty()) {
    reply.bodyError = failure(HttpFailureStage::ReadingBody, hop.method, hop.url, problem);
  }
  return reply;
}

base::Result<HttpResponse> CurlTransport::send(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string& method = request.method;
  auto invalid = [&](std::string_view what) {
    return base::fail(failure(HttpFailureStage::InvalidRequest, method, request.url, what));
  };
  if (!isToken(method)) {
    return base::fail(base::Error::withPayload(
        "invalid method " + base::quote(method) + " for " + base::quote(request.url),
        HttpFailure{HttpFailureStage::InvalidRequest}));
  }
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name)) return invalid("invalid header field name " + base::quote(name));
    if (!isFieldValue(value)) return invalid("invalid header field value for " + base::quote(name));
  }
  if (!isFieldValue(request.bearerToken)) return invalid("invalid bearer token");

  if (auto loaded = ensureLoaded(); !loaded) {
    return base::fail(
        failure(HttpFailureStage::Transport, method, request.url, loaded.error().message()));
  }

  UrlHandle start(*api_);
  if (auto parsed = start.set(request.url, 0); !parsed) return invalid(parsed.error().message());
  auto startOrigin = start.origin();
  if (!startOrigin) return invalid(startOrigin.error().message());
  if (!isWebScheme(startOrigin->scheme)) {
    return invalid("unsupported protocol scheme " + base::quote(startOrigin->scheme));
  }

  Hop hop{method, request.url, *startOrigin, request.body};
  for (int redirects = 0;; ++redirects) {
    bool sendToken = !request.bearerToken.empty() && hop.origin == *startOrigin;
    auto reply = perform(hop, request, sendToken);
    if (!reply) return base::fail(reply.error());

    if (!isRedirect(reply->status) || !reply->location) {
      if (reply->bodyError) return base::fail(*reply->bodyError);
      return HttpResponse{reply->status, std::move(reply->body), reply->truncated};
    }

    // Follow the redirect; its body is of no use.
    auto next = redirectHop(*api_, hop, *reply, redirects);
    if (!next) return base::fail(next.error());
    hop = std::move(*next);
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
