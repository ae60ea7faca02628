#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/http.h"

namespace testing_support {

// A transport that answers by the request's method and path: each route
// hands out its replies in turn and repeats the last one; a route with none
// answers 404. Every request is noted as "METHOD path".
class ServiceScript : public platform::HttpTransport {
 public:
  base::Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    size_t pathStart = request.url.find("/api/");
    std::string path = pathStart == std::string::npos ? request.url : request.url.substr(pathStart);
    std::string key = request.method + " " + path;
    seen.push_back(key);
    if (request.body) bodies.push_back(std::string(*request.body));
    auto route = routes.find(key);
    if (route == routes.end() || route->second.empty()) {
      return platform::HttpResponse{404, R"({"error":"not found: )" + path + "\"}", false};
    }
    size_t& turn = turns[key];
    const platform::HttpResponse& reply = route->second[std::min(turn, route->second.size() - 1)];
    ++turn;
    return reply;
  }

  void on(const std::string& key, std::vector<std::string> bodies, long status = 200) {
    for (std::string& body : bodies) routes[key].push_back({status, std::move(body), false});
  }
  size_t count(const std::string& key) const {
    size_t n = 0;
    for (const std::string& s : seen) n += s == key;
    return n;
  }

  std::map<std::string, std::vector<platform::HttpResponse>> routes;
  std::map<std::string, size_t> turns;
  std::vector<std::string> seen;
  std::vector<std::string> bodies;
};

// One deployment as the service lists it, finished or not.
inline std::string deploymentEntry(long long id, const std::string& status, bool finished) {
  return "{\"id\":" + std::to_string(id) + ",\"status\":\"" + status +
         "\",\"created_at\":\"2026-12-16T10:00:00Z\",\"finished_at\":{\"Time\":\"" +
         (finished ? "2026-12-16T10:00:09Z" : "0001-01-01T00:00:00Z") +
         "\",\"Valid\":" + (finished ? "true" : "false") + "}}";
}

// A deployment list of one deployment.
inline std::string deploymentList(long long id, const std::string& status, bool finished) {
  return "[" + deploymentEntry(id, status, finished) + "]";
}

inline std::string buildLog(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\x1b') {
      escaped += "\\u001b";
    } else if (c == '\x07') {
      escaped += "\\u0007";
    } else {
      escaped += c;
    }
  }
  return "{\"logs\":\"" + escaped + "\",\"status\":\"building\"}";
}

}  // namespace testing_support
