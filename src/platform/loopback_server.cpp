#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/http_status.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t maxHeadBytes = 16 * 1024;
constexpr auto readTimeout = std::chrono::seconds(10);
// After answering, what the client still sends (a body we did not read) is
// read and dropped for a while: closing with unread input would reset the
// connection and could destroy the answer before the client reads it.
constexpr auto lingerTimeout = std::chrono::seconds(2);
constexpr size_t maxDiscardBytes = 256 * 1024;
constexpr size_t maxConnections = 64;
// A failing accept (out of descriptors) is retried after this pause rather
// than in a busy loop.
constexpr auto acceptPause = std::chrono::milliseconds(100);

base::Error listenError(const char* op, int errnum) {
  return base::Error(std::string("listen tcp 127.0.0.1:0: ") + op + ": " + std::strerror(errnum));
}

// "METHOD /path?query HTTP/1.x"; nothing when malformed.
std::optional<RequestLine> parseRequestLine(std::string_view line) {
  size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view target = line.substr(first + 1, second - first - 1);
  std::string_view version = line.substr(second + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
  if (target.empty() || target[0] != '/') return std::nullopt;
  target = target.substr(0, target.find('#'));
  RequestLine request{line.substr(0, first), target, {}};
  if (size_t mark = target.find('?'); mark != std::string_view::npos) {
    request.path = target.substr(0, mark);
    request.query = target.substr(mark + 1);
  }
  return request;
}

std::string formatAnswer(const HttpAnswer& answer, bool withBody) {
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " ";
  out += reasonPhrase(answer.status);
  out += "\r\n";
  if (!answer.contentType.empty()) out += "Content-Type: " + answer.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  if (withBody) out += answer.body;
  return out;
}

HttpAnswer plainAnswer(int status, std::string body) {
  return HttpAnswer{status, "text/plain; charset=utf-8", std::move(body)};
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

// The one route and what answers it.
struct Route {
  std::string_view path;
  const LoopbackServer::Handler& handler;
};

// One client connection, from its request head to the end of its answer:
// reading the head, writing the answer, then reading and dropping what the
// client still sends for a while. Owns its socket until close().
class Connection {
 public:
  Connection(int fd, Clock::time_point now) : fd_(fd), deadline_(now + readTimeout) {}

  int fd() const { return fd_; }
  // What poll() should wait for.
  short events() const { return phase_ == Phase::Writing ? POLLOUT : POLLIN; }
  Clock::time_point deadline() const { return deadline_; }
  bool done() const { return done_; }

  // Moves the exchange on after poll() reported the socket ready.
  void advance(const Route& route) {
    switch (phase_) {
      case Phase::Reading:
        readHead(route);
        // An answer is handed to the system as soon as it is ready, so that
        // it is on its way before a close() can take effect.
        if (phase_ == Phase::Writing) writeAnswer();
        break;
      case Phase::Writing:
        writeAnswer();
        break;
      case Phase::Draining:
        drain();
        break;
    }
  }

  // Gives up on a connection whose deadline has passed.
  void expire(Clock::time_point now) {
    if (!done_ && now >= deadline_) done_ = true;
  }

  void close() { ::close(fd_); }

 private:
  enum class Phase { Reading, Writing, Draining };

  void readHead(const Route& route) {
    char buffer[4096];
    size_t n = receive(buffer, sizeof buffer);
    if (n == 0) return;
    data_.append(buffer, n);
    size_t length = requestHeadLength(data_);
    if (length != std::string::npos && length <= maxHeadBytes) {
      answerHead(route, length);
    } else if (data_.size() > maxHeadBytes) {
      respond(plainAnswer(431, "431 Request Header Fields Too Large"), true);
    }
  }

  void answerHead(const Route& route, size_t length) {
    auto request = parseRequestHead(std::string_view(data_.data(), length));
    if (!request) return respond(plainAnswer(400, "400 Bad Request"), true);
    bool withBody = request->method != "HEAD";
    if (request->path != route.path) {
      return respond(plainAnswer(404, "404 page not found\n"), withBody);
    }
    HttpAnswer answer;
    try {
      answer = route.handler(std::string(request->query));
    } catch (...) {
      answer = HttpAnswer{500, "", ""};
    }
    respond(answer, withBody);
  }

  void respond(const HttpAnswer& answer, bool withBody) {
    data_ = formatAnswer(answer, withBody);
    written_ = 0;
    phase_ = Phase::Writing;
    deadline_ = Clock::now() + readTimeout;
  }

  void writeAnswer() {
    while (written_ < data_.size()) {
      ssize_t n = ::send(fd_, data_.data() + written_, data_.size() - written_, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        done_ = true;
        return;
      }
      written_ += static_cast<size_t>(n);
    }
    ::shutdown(fd_, SHUT_WR);
    data_.clear();
    phase_ = Phase::Draining;
    deadline_ = Clock::now() + lingerTimeout;
  }

  void drain() {
    char buffer[4096];
    discarded_ += receive(buffer, sizeof buffer);
    if (discarded_ > maxDiscardBytes) done_ = true;
  }

  // Reads what the client has sent so far; 0 when nothing is there yet, or
  // when the connection is finished (then done_ is set).
  size_t receive(char* buffer, size_t size) {
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    if (n <= 0) {
      done_ = true;
      return 0;
    }
    return static_cast<size_t>(n);
  }

  int fd_;
  Phase phase_ = Phase::Reading;
  std::string data_;  // the request head while reading, the answer while writing
  size_t written_ = 0;
  size_t discarded_ = 0;
  Clock::time_point deadline_;
  bool done_ = false;
};

// Accepts waiting connections up to the limit. When accept fails for want of
// resources, returns the time to try again; else Clock::time_point::min().
Clock::time_point acceptWaiting(int listener, std::vector<Connection>& connections) {
  while (connections.size() < maxConnections) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Clock::now() + acceptPause;
      break;
    }
    connections.emplace_back(fd, Clock::now());
  }
  return Clock::time_point::min();
}

}  // namespace

size_t requestHeadLength(std::string_view data) {
  size_t crlf = data.find("\n\r\n");
  size_t lf = data.find("\n\n");
  size_t crlfEnd = crlf == std::string_view::npos ? std::string_view::npos : crlf + 3;
  size_t lfEnd = lf == std::string_view::npos ? std::string_view::npos : lf + 2;
  return std::min(crlfEnd, lfEnd);
}

std::optional<RequestLine> parseRequestHead(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return parseRequestLine(line);
}

base::Result<std::unique_ptr<LoopbackServer>> LoopbackServer::start(std::string route,
                                                                    Handler handler) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return base::fail(listenError("socket", errno));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const char* failed = nullptr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    failed = "bind";
  } else if (::listen(listener, SOMAXCONN) != 0) {
    failed = "listen";
  } else if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    failed = "getsockname";
  }
  if (failed != nullptr) {
    int errnum = errno;
    ::close(listener);
    return base::fail(listenError(failed, errnum));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    int errnum = errno;
    ::close(listener);
    return base::fail(std::string("creating wake-up pipe: ") + std::strerror(errnum));
  }
  std::unique_ptr<LoopbackServer> server(new LoopbackServer(
      std::move(route), std::move(handler), listener, ntohs(address.sin_port), wake[0], wake[1]));
  try {
    server->thread_ = std::thread([s = server.get()] { s->serve(); });
  } catch (const std::system_error& e) {
    return base::fail(std::string("starting server thread: ") + e.what());
  }
  server->serving_ = true;
  server->serverThread_ = server->thread_.get_id();
  return server;
}

LoopbackServer::LoopbackServer(std::string route, Handler handler, int listener, int port,
                               int wakeRead, int wakeWrite)
    : route_(std::move(route)),
      handler_(std::move(handler)),
      listener_(listener),
      port_(port),
      wakeRead_(wakeRead),
      wakeWrite_(wakeWrite) {}

LoopbackServer::~LoopbackServer() {
  // The serving thread works on this object until it returns: destroying the
  // server from its own handler would pull the object out from under it.
  // That is a programming error, caught here rather than left to corrupt
  // memory.
  if (serving_ && std::this_thread::get_id() == serverThread_) {
    static const char message[] = "LoopbackServer destroyed from its own handler\n";
    ssize_t ignored = ::write(2, message, sizeof message - 1);
    (void)ignored;
    std::abort();
  }
  close();
  ::close(wakeWrite_);
}

void LoopbackServer::close() {
  {
    std::lock_guard<std::mutex> lock(closeMutex_);
    if (!closed_) {
      closed_ = true;
      if (serving_) {
        char byte = 1;
        ssize_t ignored = ::write(wakeWrite_, &byte, 1);
        (void)ignored;
      } else {
        ::close(listener_);
        ::close(wakeRead_);
      }
    }
  }
  if (!serving_ || std::this_thread::get_id() == serverThread_) return;
  std::lock_guard<std::mutex> lock(joinMutex_);
  if (thread_.joinable()) thread_.join();
}

// One thread serves every connection with poll(); the wake-up pipe ends it.
void LoopbackServer::serve() {
  const Route route{route_, handler_};
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  Clock::time_point acceptAgain = Clock::time_point::min();

  for (;;) {
    Clock::time_point now = Clock::now();
    bool listening = connections.size() < maxConnections && now >= acceptAgain;
    polled.clear();
    polled.push_back({wakeRead_, POLLIN, 0});
    polled.push_back({listening ? listener_ : -1, POLLIN, 0});
    int timeout = -1;
    if (!listening && connections.size() < maxConnections) {
      timeout = millisecondsUntil(acceptAgain, now);
    }
    for (const Connection& c : connections) {
      polled.push_back({c.fd(), c.events(), 0});
      int until = millisecondsUntil(c.deadline(), now);
      timeout = timeout < 0 ? until : std::min(timeout, until);
    }
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) break;
    if (polled[1].revents != 0) acceptAgain = acceptWaiting(listener_, connections);

    for (size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      if (i + 2 < polled.size() && polled[i + 2].fd == c.fd() && polled[i + 2].revents != 0) {
        c.advance(route);
      }
      c.expire(Clock::now());
      if (c.done()) c.close();
    }
    std::erase_if(connections, [](const Connection& c) { return c.done(); });
  }

  for (Connection& c : connections) c.close();
  ::close(listener_);
  ::close(wakeRead_);
}

}  // namespace platform
