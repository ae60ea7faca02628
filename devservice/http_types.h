#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "url_text.h"

namespace devservice {

// A request as the routes see it, independent of the HTTP library.
struct Request {
  std::string method;                 // HEAD arrives as GET
  std::string host;                   // the Host header lower-cased, without the port
  std::string rawPath;                // as sent, still percent-encoded
  std::vector<std::string> segments;  // decoded path segments after the first "/"
  Params query;                       // decoded
  std::string authorization;          // the Authorization header, empty when absent
  bool hasAuthorization = false;
  std::string range;  // the Range header, empty when absent
  // The Origin header a browser adds, naming the page behind the request.
  std::optional<std::string> origin;
  std::optional<std::string> contentType;
  std::string body;
};

struct Reply {
  int status = 200;
  std::string contentType;  // empty: no body
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

inline constexpr const char* jsonType = "application/json";
inline constexpr const char* htmlType = "text/html; charset=utf-8";

}  // namespace devservice
