/*
 * Serves canned or computed replies on a loopback port from one background thread, which handles
 * connections one at a time. The constructor binds, listens and only then starts the thread; the
 * destructor shuts the listener down, which ends the thread's accept loop, and joins it. The
 * recorded request lines are shared between that thread and the test under the mutex.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testutil {

RawHttpServer::RawHttpServer(std::string reply)
    : RawHttpServer([reply](int socket, const std::string&) { writeAll(socket, reply); }) {}

RawHttpServer::RawHttpServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("raw test server");
    std::abort();
  }
  // The address was bound with port 0, so the kernel chose the port and getsockname() reported it.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  // Wakes the blocked accept().
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> RawHttpServer::requestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

void RawHttpServer::writeAll(int socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void RawHttpServer::serve() {
  for (;;) {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      head.append(buffer, static_cast<size_t>(n));
    }
    // Without a line end, find() gives npos and the whole text is kept; a peer that sends nothing
    // is recorded as an empty line.
    std::string requestLine = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard lock(mutex_);
      requestLines_.push_back(requestLine);
    }
    answer_(connection, requestLine);
    ::close(connection);
  }
}

}  // namespace testutil
