#pragma once

// libcurl, opened with dlopen on the first request rather than linked, so that
// runs without a request never pay for loading it. <curl/curl.h> only
// supplies types and constants.

#include <curl/curl.h>

#include <string>

#include "base/error.h"

namespace platform {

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

// The functions of `library`, loaded and globally initialised. The usual
// library (curlLibrary) is loaded once per process, whatever the number of
// callers. A loaded library stays loaded for the rest of the process:
// unloading libcurl and its TLS library is not safe.
base::Result<CurlApi> curlApi(const std::string& library);

// An easy handle, cleaned up when its owner goes. It keeps its connections
// between transfers.
class CurlEasy {
 public:
  static base::Result<CurlEasy> create(const CurlApi& api);
  CurlEasy(CurlEasy&& other) noexcept;
  CurlEasy& operator=(CurlEasy&&) = delete;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy();

  CURL* get() const { return handle_; }

 private:
  CurlEasy(decltype(&curl_easy_cleanup) cleanup, CURL* handle)
      : cleanup_(cleanup), handle_(handle) {}

  decltype(&curl_easy_cleanup) cleanup_;
  CURL* handle_;
};

// A list of header lines for CURLOPT_HTTPHEADER, freed when its owner goes.
class CurlHeaderList {
 public:
  explicit CurlHeaderList(const CurlApi& api) : api_(api) {}
  ~CurlHeaderList() { api_.slistFreeAll(list_); }
  CurlHeaderList(const CurlHeaderList&) = delete;
  CurlHeaderList& operator=(const CurlHeaderList&) = delete;

  // False when libcurl is out of memory; the list is then as it was.
  bool add(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  const CurlApi& api_;
  curl_slist* list_ = nullptr;
};

// Sets options on an easy handle, keeping the first failure: one check after
// the whole set-up instead of one per option.
class CurlOptions {
 public:
  CurlOptions(const CurlApi& api, CURL* easy) : api_(api), easy_(easy) {}

  template <class Value>
  void set(CURLoption option, Value value) {
    if (error_ == CURLE_OK) error_ = api_.easySetopt(easy_, option, value);
  }
  // Records a failure found outside libcurl (such as a header list that
  // could not grow).
  void fail(CURLcode error) {
    if (error_ == CURLE_OK) error_ = error;
  }
  // "setting up the request: <libcurl's text>" after a failure.
  base::Result<void> result() const;

 private:
  const CurlApi& api_;
  CURL* easy_;
  CURLcode error_ = CURLE_OK;
};

}  // namespace platform
