#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"

namespace platform {

struct HttpAnswer {
  int status = 200;
  std::string contentType;  // empty: no Content-Type header
  std::string body;
};

// The parts of a request line that routing needs, as views into the parsed text.
struct RequestLine {
  std::string_view method;
  std::string_view path;   // without query and fragment
  std::string_view query;  // after '?', without any '#...'; empty when there is none
};

// The length of a request head up to and including the empty line that ends
// it (CRLF or bare LF line ends), or npos while it is incomplete.
size_t requestHeadLength(std::string_view data);

// The request line of a complete head: "METHOD /path?query HTTP/1.x", with
// CRLF or LF after it. Nothing when it is malformed.
std::optional<RequestLine> parseRequestHead(std::string_view head);

// A minimal HTTP/1.1 server on 127.0.0.1 with one route, for receiving a
// browser's redirect. It serves one request per connection and closes the
// connection after each answer. Request heads are limited to 16 KiB (431
// beyond that, 400 when malformed) and must arrive within 10 seconds, else
// the connection is closed. Other paths get a plain-text 404.
class LoopbackServer {
 public:
  // Called for requests of any method whose path is exactly the route, with
  // the raw query (after '?', without any '#...'; empty when there is none).
  // It runs on the server's thread and must not block: close() waits for a
  // call in progress to return (unless called from the handler itself). The
  // handler may close the server but must not destroy it: that aborts the
  // process with a message rather than leave the serving thread on freed
  // memory.
  using Handler = std::function<HttpAnswer(const std::string& query)>;

  // Listens on 127.0.0.1 at a port the system picks and starts serving on a
  // thread of its own.
  static base::Result<std::unique_ptr<LoopbackServer>> start(std::string route, Handler handler);

  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }

  // Stops serving: closes the listener and every open connection whatever
  // state it is in. An answer whose handler has returned has been handed to
  // the system by then. After close() the handler is not called again.
  // Idempotent.
  void close();

 private:
  LoopbackServer(std::string route, Handler handler, int listener, int port, int wakeRead,
                 int wakeWrite);
  // The serving thread's loop; the connections live in it alone.
  void serve();

  const std::string route_;
  const Handler handler_;
  const int listener_;
  const int port_;
  const int wakeRead_;
  const int wakeWrite_;
  bool serving_ = false;  // set once the thread runs, before start() returns
  std::thread::id serverThread_;
  std::mutex closeMutex_;  // guards closed_
  bool closed_ = false;
  std::mutex joinMutex_;  // guards thread_ after start(); never taken on the server thread
  std::thread thread_;
};

}  // namespace platform
