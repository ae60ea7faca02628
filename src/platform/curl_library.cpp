/*
 * Loads libcurl at run time, resolves its functions into a CurlApi table and initialises it, then
 * offers small owners for the handles and lists made through that table. A caller gets the table
 * from curlApi() first, since the other types call libcurl only through it. Failures come back as
 * error results that carry the library's own text where there is one.
 */
#include "platform/curl_library.h"

#include <dlfcn.h>

#include <type_traits>
#include <utility>

#include "platform/curl_transport.h"

namespace platform {
namespace {

// A library opened with dlopen, closed again unless kept for the process.
// Its functions are bound as they are first called: binding all of libcurl's
// and its dependencies' up front cost more than a whole short request.
class SharedLibrary {
 public:
  explicit SharedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL)) {}
  // Reached with a non-null handle only when loading stopped before keep(), as when a function is
  // missing.
  ~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A copy would close the same handle a second time.
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  void* symbol(const char* name) const { return dlsym(handle_, name); }
  // The library stays loaded for the rest of the process.
  void keep() { handle_ = nullptr; }

 private:
  void* handle_;
};

// Resolves every function before calling one, so a library that lacks any of them is rejected and
// unloaded without having run its global set-up.
base::Result<CurlApi> loadCurl(const std::string& library) {
  SharedLibrary lib(library);
  if (!lib.loaded()) return base::fail("cannot load " + library + ": " + dlerror());
  CurlApi api{};
  std::string missing;
  auto resolve = [&](auto& fn, const char* name) {
    void* symbol = lib.symbol(name);
    // Only the first missing name is kept for the message; later lookups still run but do not
    // replace it.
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
  if (!missing.empty()) return base::fail("cannot load " + library + ": it has no " + missing);
  // Comes before the global set-up, so the library stays loaded even if that fails, and the error
  // text below is still read from mapped memory.
  lib.keep();
  if (CURLcode rc = api.globalInit(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    return base::fail("cannot initialise " + library + ": " + api.easyStrerror(rc));
  }
  return api;
}

}  // namespace

base::Result<CurlApi> curlApi(const std::string& library) {
  if (library == curlLibrary) {
    // Initialised once even when several threads arrive together. A failure is remembered too:
    // later calls return the same error without trying again.
    static const base::Result<CurlApi> loaded = loadCurl(library);
    return loaded;
  }
  return loadCurl(library);
}

base::Result<CurlEasy> CurlEasy::create(const CurlApi& api) {
  CURL* handle = api.easyInit();
  if (handle == nullptr) return base::fail("cannot create a libcurl handle");
  // The handle keeps its own copy of the cleanup pointer, so destroying it does not need the
  // table.
  return CurlEasy(api.easyCleanup, handle);
}

// The source is left with a null handle, so only the new owner cleans up.
CurlEasy::CurlEasy(CurlEasy&& other) noexcept
    : cleanup_(other.cleanup_), handle_(std::exchange(other.handle_, nullptr)) {}

CurlEasy::~CurlEasy() {
  if (handle_ != nullptr) cleanup_(handle_);
}

bool CurlHeaderList::add(const std::string& line) {
  // libcurl copies the line, so the caller's string may go afterwards. The result is tested before
  // it replaces list_, because a null stored there would lose the lines already added.
  curl_slist* grown = api_.slistAppend(list_, line.c_str());
  if (grown == nullptr) return false;
  list_ = grown;
  return true;
}

base::Result<void> CurlOptions::result() const {
  if (error_ == CURLE_OK) return {};
  return base::fail(std::string("setting up the request: ") + api_.easyStrerror(error_));
}

}  // namespace platform
