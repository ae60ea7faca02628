/*
 * Puts a buffer between a connection's socket and the HTTP library. bufferHead must run before
 * each request: it collects the head within the limits, and read then hands out those bytes before
 * it turns to the socket for the rest. buffer_ and position_ are shared by the two, and bytes left
 * unread stay for the next head. Waiting goes through poll, so a silent peer costs a time-out and
 * not a thread stuck for good. The socket is not closed here; that stays with the caller.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devservice {

namespace {

// The longest single wait in waitReadable, so a stop of the server is noticed after about 50 ms
// even if the idle time-out is much longer.
constexpr std::chrono::milliseconds pollStep{50};

bool waitFor(socket_t sock, short events, std::chrono::milliseconds timeout) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // Poll also reports a hang-up or an error as ready, so true means that the next call will not
  // block, not that there is data. The recv or send that follows finds out which it is.
  return ready > 0;
}

void describe(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  // For a family other than IPv4 and IPv6 the text is empty and the port keeps its former value.
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t sock, std::chrono::milliseconds readTimeout,
                                   std::chrono::milliseconds writeTimeout)
    : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

bool ConnectionStream::waitReadable(std::chrono::milliseconds timeout,
                                    const std::function<bool()>& stopping) const {
  auto deadline = Clock::now() + timeout;
  while (true) {
    if (stopping && stopping()) return false;
    // The time left is worked out anew in each round, so the short steps add up to `timeout`. With
    // 120 ms the waits are about 50, 50 and 20.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (waitFor(sock_, POLLIN, std::min(left, pollStep))) return true;
  }
}

bool ConnectionStream::fill(size_t limit) {
  char chunk[16 * 1024];
  ssize_t n;
  do {
    // `limit` must not be 0: recv would then return 0, which reads as the end of the stream.
    n = ::recv(sock_, chunk, std::min(limit, sizeof chunk), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

ConnectionStream::Head ConnectionStream::bufferHead(size_t maxBytes, size_t maxFieldLines,
                                                    std::chrono::milliseconds idleTimeout,
                                                    const std::function<bool()>& stopping) {
  // Drops what the library has read. The remainder is the start of a request the peer sent early,
  // and it is scanned below before any waiting.
  buffer_.erase(0, position_);
  position_ = 0;
  // The head ends where the library's parser ends it: at the first line
  // that is exactly CRLF after the request line.
  size_t scanned = 0;
  size_t lineStart = 0;
  size_t lines = 0;  // complete lines, the request line included
  while (true) {
    for (; scanned < buffer_.size(); ++scanned) {
      if (buffer_[scanned] != '\n') continue;
      // In "GET / HTTP/1.1\r\nA: b\r\n\r\n" the line feeds are at 15, 21 and 23. At the last one
      // lineStart is 22, the difference is 1 and byte 22 is '\r', so the head is complete at 24
      // bytes.
      bool blank = lines > 0 && scanned - lineStart == 1 && buffer_[lineStart] == '\r';
      ++lines;
      lineStart = scanned + 1;
      if (scanned + 1 > maxBytes) return Head::TooLarge;
      if (blank) return Head::Complete;
      // The request line is not counted, and the blank line has already returned. With a limit of
      // 100, the 101st header line makes `lines` 102 and is refused.
      if (lines - 1 > maxFieldLines) return Head::TooLarge;
    }
    // Catches a long line that has no end yet. It also keeps the subtraction in the fill call
    // below from wrapping, as at least one byte is left to ask for.
    if (buffer_.size() > maxBytes) return Head::TooLarge;
    // An empty buffer means that the next request has not begun, so the longer idle wait applies;
    // once a byte is there, each wait gets the read time-out.
    bool first = buffer_.empty();
    if (!waitReadable(first ? idleTimeout : readTimeout_, stopping)) return Head::Ended;
    // One byte beyond the limit is enough to know the head is over it.
    if (!fill(maxBytes + 1 - buffer_.size())) return Head::Ended;
  }
}

void ConnectionStream::drain(size_t maxBytes, std::chrono::milliseconds timeout) {
  // One deadline covers the whole drain, so a peer that sends slowly cannot stretch it by keeping
  // each read short.
  auto deadline = Clock::now() + timeout;
  char sink[16 * 1024];
  for (size_t dropped = 0; dropped < maxBytes;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !waitFor(sock_, POLLIN, left)) return;
    ssize_t n = ::recv(sock_, sink, sizeof sink, 0);
    if (n <= 0) return;
    dropped += static_cast<size_t>(n);
  }
}

bool ConnectionStream::is_readable() const {
  // Buffered bytes count as readable: the socket may stay silent while a whole request already
  // lies in the buffer.
  return position_ < buffer_.size() || waitFor(sock_, POLLIN, readTimeout_);
}

bool ConnectionStream::is_writable() const { return waitFor(sock_, POLLOUT, writeTimeout_); }

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  // A call is served from the buffer or from the socket, never from both, so it may return fewer
  // bytes than asked for. With 10 bytes buffered and a size of 100 it returns 10, and the next
  // call goes to the socket.
  if (position_ < buffer_.size()) {
    size_t n = std::min(size, buffer_.size() - position_);
    std::memcpy(ptr, buffer_.data() + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  if (!waitFor(sock_, POLLIN, readTimeout_)) return -1;
  ssize_t n;
  do {
    n = ::recv(sock_, ptr, size, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!is_writable()) return -1;
  ssize_t n;
  do {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // by default ends the process; with it the call returns -1. It may also send only part of the
    // data, so callers must loop.
    n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // If the lookup fails, ip and port keep the values the caller gave them.
  if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    describe(address, ip, port);
  }
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    describe(address, ip, port);
  }
}

socket_t ConnectionStream::socket() const { return sock_; }

}  // namespace devservice
