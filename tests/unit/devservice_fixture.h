#pragma once

// An in-process plovex-dev-server on a free loopback port, with a clock that
// moves only when a test says so, and the helpers its tests share.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "server.h"
#include "support/raw_server.h"

namespace devservice_test {

inline constexpr const char* kEmail = "dev@plovex.test";
inline constexpr const char* kPassword = "correct horse";
inline constexpr const char* kApiKey = "key-primary-0123";
inline constexpr const char* kOtherKey = "key-other-4567";
inline constexpr int64_t kStartSeconds = 1797374647;  // 2026-12-15T22:44:07Z
inline constexpr const char* kStartTime = "2026-12-15T22:44:07Z";

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string deployBody(const Files& files, const std::string& site = "") {
  nlohmann::json body{{"files", nlohmann::json::array()}};
  for (const auto& [name, content] : files) {
    body["files"].push_back({{"name", name}, {"content", content}});
  }
  if (!site.empty()) body["site"] = site;
  return body.dump();
}

// The reply body as JSON; a discarded value when it is not JSON.
inline nlohmann::json json(const httplib::Result& result) {
  if (!result) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(result->body, nullptr, false);
}

// The "error" text of a reply, or a marker saying why there is none.
inline std::string errorOf(const httplib::Result& result) {
  nlohmann::json body = json(result);
  if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) {
    return "<no error member in: " + (result ? result->body : std::string("no reply")) + ">";
  }
  return body["error"].get<std::string>();
}

class TestService {
 public:
  explicit TestService(const std::function<void(devservice::Config&)>& adjust = {}) {
    devservice::Config config;
    config.accounts = {{kEmail, kPassword, kApiKey}, {"other@plovex.test", "other pw", kOtherKey}};
    config.clock = [this] {
      return devservice::TimePoint(std::chrono::seconds(kStartSeconds + offset_.load()));
    };
    config.accessLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
      logChanged_.notify_all();
    };
    if (adjust) adjust(config);
    server_ = std::make_unique<devservice::Server>(config);
    auto port = server_->start();
    if (!port) ADD_FAILURE() << "server did not start: " << port.error().message;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    client_->set_url_encode(false);  // paths go out exactly as the tests write them
  }
  ~TestService() { server_->stop(); }

  void advance(int64_t seconds) { offset_ += seconds; }
  std::string base() const { return server_->baseUrl(); }
  int port() const { return server_->port(); }
  httplib::Client& http() { return *client_; }
  uint64_t storedBytes() const { return server_->storedBytes(); }
  // The access log once it holds `lines` lines, sorted: the server writes a
  // line after its reply, so a line may trail the reply the test has seen.
  std::vector<std::string> sortedLog(size_t lines) const {
    std::unique_lock lock(logMutex_);
    logChanged_.wait_for(lock, std::chrono::seconds(10), [&] { return log_.size() >= lines; });
    std::vector<std::string> out = log_;
    std::sort(out.begin(), out.end());
    return out;
  }

  // Requests with an optional bearer token (empty: no Authorization header).
  httplib::Result get(const std::string& path, const std::string& token = "") {
    return client_->Get(path.c_str(), headers(token));
  }
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& token = "",
                       const char* contentType = "application/json") {
    return client_->Post(path.c_str(), headers(token), body, contentType);
  }
  httplib::Result patch(const std::string& path, const std::string& body,
                        const std::string& token = "") {
    return client_->Patch(path.c_str(), headers(token), body, "application/json");
  }
  httplib::Result del(const std::string& path, const std::string& token = "") {
    return client_->Delete(path.c_str(), headers(token));
  }

  // A GET sent to the host `host` (e.g. a site's "<id>.localhost"), with the
  // server's port, as a browser that resolves that name would send it.
  httplib::Result getAt(const std::string& host, const std::string& path,
                        httplib::Headers extra = {}) {
    extra.emplace("Host", host + ":" + std::to_string(port()));
    return client_->Get(path.c_str(), extra);
  }

  // A deploy that must succeed; its reply.
  nlohmann::json deploy(const Files& files, const std::string& token = "",
                        const std::string& site = "") {
    auto result = post("/api/v1/deploy", deployBody(files, site), token);
    EXPECT_TRUE(result && result->status == 200) << (result ? result->body : "no reply");
    return json(result);
  }

 private:
  static httplib::Headers headers(const std::string& token) {
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
  }

  std::atomic<int64_t> offset_{0};
  mutable std::mutex logMutex_;
  mutable std::condition_variable logChanged_;
  std::vector<std::string> log_;
  std::unique_ptr<devservice::Server> server_;
  std::unique_ptr<httplib::Client> client_;
};

// Sends `request` as is on a new connection and returns everything the
// server writes until it closes: for what the HTTP client would rewrite.
inline std::string rawExchange(int port, const std::string& request) {
  int fd = testing_support::connectLoopback(port);
  if (fd < 0) return "<no connection>";
  std::string reply;
  if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, n);
  }
  close(fd);
  return reply;
}

inline std::string shortIdOf(const nlohmann::json& instance) {
  return instance["instance_id"].get<std::string>().substr(0, 8);
}

}  // namespace devservice_test
