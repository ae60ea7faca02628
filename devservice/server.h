#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "records.h"
#include "state.h"

namespace devservice {

struct Config {
  int port = 0;  // 0: any free port
  // The first account is the one that the authorize and device pages sign in.
  std::vector<AccountSeed> accounts;
  bool autoApprove = false;  // the authorize page answers at once
  std::chrono::seconds deviceInterval{5};
  std::chrono::seconds deviceExpires{600};
  std::function<TimePoint()> clock;  // empty: the system clock
  // Receives one line per request ("GET /path 200"); empty: no log.
  std::function<void(const std::string&)> accessLog;
};

// The service on 127.0.0.1, served by a thread pool of its own.
class Server {
 public:
  explicit Server(Config config);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts serving; the port, or why it could not listen. Requests
  // are accepted once this returns.
  tl::expected<int, std::string> start();
  int port() const;
  // "http://127.0.0.1:<port>"
  std::string baseUrl() const;
  // Stops accepting, finishes the running requests, joins the thread. Safe to
  // call more than once.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devservice
