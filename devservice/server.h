#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outcome.h"
#include "records.h"
#include "sign_in.h"
#include "site_store.h"

namespace devservice {

// The largest request body accepted: the escaped form of the biggest deploy
// the client may send. Its JSON writer turns each byte of a name or content
// into at most six (e.g. "<" into \u003c, a control byte into \u0001), and
// sends at most 100 files of 5 MiB of content in all, each name a path of at
// most 4096 bytes; each file adds its {"name":"","content":""}, framing and
// a comma, and the body a "site" member and its braces.
inline constexpr size_t deployMaxFiles = 100;
inline constexpr size_t deployMaxContentBytes = 5 * 1024 * 1024;
inline constexpr size_t deployMaxNameBytes = 4096;
inline constexpr size_t escapedByteSize = 6;
inline constexpr size_t maxRequestBodyBytes =
    escapedByteSize * (deployMaxContentBytes + deployMaxFiles * deployMaxNameBytes) +
    deployMaxFiles * 32 + 64 * 1024;

struct Config {
  int port = 0;  // 0: any free port
  // The first account is the one that the authorize and device pages sign in.
  std::vector<AccountSeed> accounts;
  // The authorize page answers at once, and neither sign-in page asks for
  // the password: for scripts and tests.
  bool autoApprove = false;
  uint64_t maxStorageBytes = defaultMaxStorageBytes;
  std::chrono::seconds deviceInterval{5};
  std::chrono::seconds deviceExpires{600};
  std::function<TimePoint()> clock;  // empty: the system clock
  // How long each new deployment stays "building" before it goes live.
  std::chrono::seconds buildTime{0};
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
  Outcome<int> start();
  int port() const;
  // What the live files of all sites hold now.
  uint64_t storedBytes() const;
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
