#include "bounded_head_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "connection_stream.h"
#include "wire.h"

namespace devservice {

namespace {

std::chrono::milliseconds toMilliseconds(time_t seconds, time_t microseconds) {
  return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

void refuseHead(ConnectionStream& stream, const HeadLimits& limits) {
  std::string body = errorJson(headTooLargeMessage(limits));
  std::string reply =
      "HTTP/1.1 431 Request Header Fields Too Large\r\n"
      "Content-Type: application/json\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t n = stream.write(reply.data() + sent, reply.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
  // The peer may still be sending its head; reading a little of the rest
  // after our end is shut gives it time to read the reply before the close.
  ::shutdown(stream.socket(), SHUT_WR);
  stream.drain(1 << 20, std::chrono::seconds(1));
}

}  // namespace

std::string headTooLargeMessage(const HeadLimits& limits) {
  return "request head too large (at most " + std::to_string(limits.maxBytes) + " bytes and " +
         std::to_string(limits.maxFieldLines) + " header lines)";
}

BoundedHeadServer::BoundedHeadServer(HeadLimits limits, std::function<void(const std::string&)> log)
    : limits_(limits), log_(std::move(log)) {}

// The library's own connection loop, with each head read first: up to the
// keep-alive count of requests, each waited for as long as the keep-alive
// time-out, and none after the server began to stop.
bool BoundedHeadServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
                          toMilliseconds(write_timeout_sec_, write_timeout_usec_));
  auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  bool served = false;
  for (size_t left = keep_alive_max_count_; left > 0 && !stopping(); --left) {
    auto head = stream.bufferHead(limits_.maxBytes, limits_.maxFieldLines,
                                  std::chrono::seconds(keep_alive_timeout_sec_), stopping);
    if (head == ConnectionStream::Head::Ended) break;
    if (head == ConnectionStream::Head::TooLarge) {
      refuseHead(stream, limits_);
      if (log_) log_("- - 431");
      served = false;
      break;
    }
    bool closed = false;
    served = process_request(stream, left == 1, closed, nullptr);
    if (!served || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace devservice
