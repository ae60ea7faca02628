#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testutil {

// A loopback TCP server for replies that a well-behaved HTTP server never
// sends. For each connection it reads the request head, records its first
// line, lets `answer` write to the socket, and closes the connection.
class RawHttpServer {
 public:
  // Writes the reply for one request; `requestLine` is its first line.
  using Answer = std::function<void(int socket, const std::string& requestLine)>;

  explicit RawHttpServer(Answer answer);
  // Sends `reply` as it is to every request.
  explicit RawHttpServer(std::string reply);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> requestLines() const;

  // Writes all of `data` to `socket`, ignoring failures.
  static void writeAll(int socket, const std::string& data);

 private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requestLines_;
  std::thread thread_;
};

}  // namespace testutil
