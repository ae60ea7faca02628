#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

// One accepted connection of a RawServer, for replies that a well-behaved
// HTTP server never sends.
class RawConnection {
 public:
  RawConnection(int fd, std::function<void(const std::string&)> record)
      : fd_(fd), record_(std::move(record)) {}

  // Reads one request, its head and a body of Content-Length bytes, and
  // records it; returns what arrived before the peer stopped sending. A slow
  // reader takes at most `chunk` bytes (up to 64 KiB) at a time and waits
  // `pause` after each, and keeps its receive buffer small so that the peer
  // is held back as by a slow link.
  std::string readRequest(size_t chunk = 65536,
                          std::chrono::milliseconds pause = std::chrono::milliseconds(0));
  // Sends all of `data`; false once the peer has gone away.
  bool send(std::string_view data);
  // Waits (bounded) until the peer has acknowledged every byte sent, so that
  // it is in the peer's hands before what comes next.
  void waitUntilAcknowledged();
  // Waits, reading nothing, until the peer closes the connection (or the
  // server stops, or 30 seconds pass).
  void waitUntilClosed();
  // Ends the connection with a reset rather than an orderly close.
  void reset();

 private:
  int fd_;
  std::function<void(const std::string&)> record_;
};

// A TCP server on a loopback address that hands each connection, one after
// the other, to `answer`; the connection is closed when answer returns.
class RawServer {
 public:
  using Answer = std::function<void(RawConnection&)>;

  RawServer(const std::string& address, Answer answer);
  // On 127.0.0.1.
  explicit RawServer(Answer answer) : RawServer("127.0.0.1", std::move(answer)) {}
  // On 127.0.0.1; reads each request and sends `reply` as it is.
  explicit RawServer(const std::string& reply);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string host() const { return address_ + ":" + std::to_string(port_); }
  int port() const { return port_; }
  int connections() const { return connections_; }
  // Each request as it arrived, head and body.
  std::vector<std::string> requests() const;

 private:
  void serve();

  std::string address_;
  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;  // guards what follows
  int current_ = -1;          // the connection being answered
  bool stopping_ = false;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port on which nothing listens (it was free a moment ago).
int unusedPort();

// A blocking TCP connection to 127.0.0.1:port, closed on exec; -1 when it
// cannot be made. The caller closes it.
int connectLoopback(int port);

// Sends `request` as it is to 127.0.0.1:port, reading while it writes, and
// returns the reply: what comes back until a whole reply (by its
// Content-Length) has arrived or the server closes the connection (or a
// minute passes, or the server resets it).
std::string rawExchange(int port, std::string_view request);

}  // namespace testing_support
