/*
 * Plays a scripted TCP server and client for tests that need control over the raw bytes. A
 * background thread accepts one connection at a time, wraps it in a RawConnection for the answer
 * callback, and closes it afterwards; requests read that way are recorded through a callback into
 * a list guarded by the mutex. Stopping shuts down both the listener and the current connection,
 * so that the thread can be joined. On the client side, rawExchange() reads and writes through one
 * non-blocking socket.
 */
#include "support/raw_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

// Searches a lower-cased copy, whose offsets also fit the original. The leading line break keeps
// the match to the start of a header line, and 17 is the length of the searched text, so
// "Content-Length: 12" gives 12. Without the header the length is 0.
size_t contentLength(const std::string& head) {
  std::string lower;
  for (char c : head) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(head.substr(at + 17));
}

}  // namespace

std::string RawConnection::readRequest(size_t chunk, std::chrono::milliseconds pause) {
  std::string data;
  char buffer[65536];
  chunk = std::min(chunk, sizeof buffer);
  if (pause.count() > 0) {
    // A small receive buffer holds the peer back, as a slow link would,
    // instead of taking megabytes that are then read slowly.
    int size = static_cast<int>(chunk);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  size_t end = std::string::npos;
  size_t want = 0;
  for (;;) {
    // The head's end is searched for only until found. If the blank line starts at 40 and the body
    // has 10 bytes, end becomes 44 and want 54.
    if (end == std::string::npos && (end = data.find("\r\n\r\n")) != std::string::npos) {
      end += 4;
      want = end + contentLength(data.substr(0, end));
    }
    if (end != std::string::npos && data.size() >= want) break;
    ssize_t n = ::recv(fd_, buffer, chunk, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  record_(data);
  return data;
}

bool RawConnection::send(std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE, which by
    // default would end the test process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void RawConnection::waitUntilAcknowledged() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int unacknowledged = 0;
  while (::ioctl(fd_, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RawConnection::waitUntilClosed() {
  pollfd p{fd_, POLLRDHUP, 0};
  ::poll(&p, 1, 30'000);
}

void RawConnection::reset() {
  // A zero linger time makes the later close in serve() drop unsent data and send a reset, so
  // nothing is reset until the answer returns.
  linger hard{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

RawServer::RawServer(const std::string& address, Answer answer)
    : address_(address), answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  socklen_t length = sizeof bound;
  if (listener_ < 0 || ::inet_pton(AF_INET, address.c_str(), &bound.sin_addr) != 1 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    // The destructor does not run when the constructor throws.
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("raw server cannot listen on " + address);
  }
  port_ = ntohs(bound.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawServer::RawServer(const std::string& reply)
    : RawServer([reply](RawConnection& connection) {
        connection.readRequest();
        connection.send(reply);
      }) {}

RawServer::~RawServer() {
  {
    // Wakes a blocked accept(), and an answer still waiting on its peer.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (current_ >= 0) ::shutdown(current_, SHUT_RDWR);
  }
  // Joined outside the lock, because serve() needs the mutex to finish.
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void RawServer::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ++connections_;
    {
      std::lock_guard lock(mutex_);
      current_ = fd;
      // If the destructor ran before current_ was set, it could not shut this connection down, so
      // that is done here.
      if (stopping_) ::shutdown(fd, SHUT_RDWR);
    }
    RawConnection connection(fd, [this](const std::string& request) {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    });
    answer_(connection);
    // Clearing current_ and closing under one lock keeps the destructor from shutting down a
    // descriptor number already closed and perhaps reused.
    std::lock_guard lock(mutex_);
    current_ = -1;
    ::close(fd);
  }
}

int unusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof bound;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free loopback port");
  }
  ::close(fd);
  return ntohs(bound.sin_port);
}

int connectLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string rawExchange(int port, std::string_view request) {
  int fd = connectLoopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  // Read while writing: a server may answer before the request is all in.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string reply;
  char buffer[65536];
  bool writing = true;
  while (std::chrono::steady_clock::now() < deadline) {
    // POLLOUT is asked for only while there is something to send; an idle socket is usually
    // writable, and poll would return at once over and over.
    pollfd events{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&events, 1, 100) <= 0) continue;
    if (events.revents & (POLLIN | POLLERR | POLLHUP)) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN)) break;
      if (n > 0) reply.append(buffer, static_cast<size_t>(n));
      // A server may keep the connection open for another request.
      if (size_t end = reply.find("\r\n\r\n");
          end != std::string::npos &&
          reply.size() >= end + 4 + contentLength(reply.substr(0, end + 2))) {
        // A head of "HTTP/1.1 200 OK" and "Content-Length: 5" ends at offset 34, before its blank
        // line, so the reply is whole at 43 bytes.
        break;
      }
    }
    if (writing && (events.revents & POLLOUT)) {
      ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      // A server may answer and stop reading before the request ends.
      if (n < 0 && errno != EAGAIN) writing = false;
      if (n > 0) request.remove_prefix(static_cast<size_t>(n));
      if (request.empty()) writing = false;
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace testing_support
