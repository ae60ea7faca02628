/*
 * Drives a LoopbackServer over real TCP sockets and compares the raw bytes it answers. Client owns
 * one connection, exchange() uses it for a whole request and answer, and Recorder keeps the query
 * strings that reached the handler, so a test can check both what went out and what was let
 * through. Reading runs until the server closes the connection, so each complete comparison also
 * checks that it did close. The later tests cover the limit on the request head, closing while
 * connections are open or a handler is running, destruction from within the handler, and the bound
 * address.
 */
#include "platform/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::HttpAnswer;
using platform::LoopbackServer;

// A connected client socket, closed on destruction; -1 when connect failed
// (errno tells why).
class Client {
 public:
  explicit Client(int port, const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Bounds a read from a server that wrongly keeps the connection open.
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address, &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      // close() may overwrite errno, and tests compare the errno of a failed connect with
      // ECONNREFUSED, so it is saved and put back.
      int errnum = errno;
      ::close(fd_);
      fd_ = -1;
      errno = errnum;
    }
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would hold the same descriptor, and the second destructor would close it again, perhaps
  // after the number was reused.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }

  void send(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
      // connection the peer has closed into an error instead of a SIGPIPE that would end the test
      // process.
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      // Gives up silently: a server may answer and close before it has read everything, and the
      // test judges the answer, not the sending.
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  // Everything until the server closes the connection; "<timed out>" is
  // appended when it did not.
  std::string readToEnd() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Other errors, such as a reset connection, return what has arrived so far without any mark.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) out += "<timed out>";
      return out;
    }
  }

 private:
  int fd_ = -1;
};

std::string exchange(int port, const std::string& request) {
  Client client(port);
  if (!client.connected()) return "<connect failed>";
  client.send(request);
  return client.readToEnd();
}

// A handler that records the queries it sees.
struct Recorder {
  // Handlers run on a thread other than the test's, so queries is touched only under this lock.
  std::mutex mutex;
  std::vector<std::string> queries;

  // The returned function keeps a pointer to this Recorder, which must outlive the server. The
  // tests declare the recorder first, so it is destroyed last.
  LoopbackServer::Handler handler() {
    return [this](const std::string& query) {
      std::lock_guard<std::mutex> lock(mutex);
      queries.push_back(query);
      if (query == "fail") return HttpAnswer{400, "", "bad"};
      return HttpAnswer{200, "text/html", "<p>ok</p>"};
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return queries;
  }
};

// Expected answers are compared byte for byte, header order included. Content-Length counts the
// body alone: "404 page not found" is 18 bytes, and the newline makes 19.
const std::string notFound =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 19\r\nConnection: close\r\n\r\n404 page not found\n";
const std::string success =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\n<p>ok</p>";

TEST(LoopbackServerTest, AnswersEachRequestAndClosesTheConnection) {
  Recorder recorder;
  auto server = LoopbackServer::start("/callback", recorder.handler());
  ASSERT_TRUE(server) << server.error().message();
  ASSERT_GT((*server)->port(), 0);

  struct Case {
    const char* name;
    std::string request;
    std::string want;
  };
  // The requests run in this order against one server, and the list of recorded queries below
  // depends on it.
  const Case cases[] = {
      {"route with query",
       "GET /callback?state=a%20b&code=x+y#top HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", success},
      {"handler answer without content type",
       "POST /callback?fail HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello",
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\nConnection: close\r\n\r\nbad"},
      {"no query, bare line ends", "GET /callback HTTP/1.0\n\n", success},
      {"head request", "HEAD /callback?h HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 9\r\n"
       "Connection: close\r\n\r\n"},
      {"other path", "GET /favicon.ico HTTP/1.1\r\n\r\n", notFound},
      {"path below the route", "GET /callback/x?a=1 HTTP/1.1\r\n\r\n", notFound},
      {"longer path", "GET /callbacks HTTP/1.1\r\n\r\n", notFound},
      {"encoded route", "GET /%63allback HTTP/1.1\r\n\r\n", notFound},
      {"malformed request line", "GET /callback\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
       "Content-Length: 15\r\nConnection: close\r\n\r\n400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange((*server)->port(), c.request), c.want);
  }
  // Four of the nine requests reach the handler. The query arrives undecoded, with "%20" and "+"
  // intact and the fragment "#top" cut off; a request without a query gives "". The 404 cases and
  // the malformed line leave no entry.
  EXPECT_EQ(recorder.seen(), (std::vector<std::string>{"state=a%20b&code=x+y", "fail", "", "h"}));
}

TEST(LoopbackServerTest, LimitsTheRequestHead) {
  Recorder recorder;
  auto server = LoopbackServer::start("/callback", recorder.handler());
  ASSERT_TRUE(server) << server.error().message();

  // 16384 - 200 = 16184 bytes of filler. The request line, header name and line ends add 40, so
  // the first head is 16224 bytes, just under 16 KiB, and must pass. The second holds the filler
  // twice, 32410 bytes in all, and must be refused.
  std::string filler(16 * 1024 - 200, 'a');
  EXPECT_EQ(
      exchange((*server)->port(), "GET /callback?q HTTP/1.1\r\nX-Filler: " + filler + "\r\n\r\n"),
      success);

  std::string oversized = "GET /callback?big HTTP/1.1\r\nX-Filler: " + filler + filler + "\r\n\r\n";
  std::string answer = exchange((*server)->port(), oversized);
  // Only the status line and the Connection header are checked, which leaves the rest of the 431
  // answer free to change.
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
  EXPECT_EQ(recorder.seen(), std::vector<std::string>{"q"});
}

TEST(LoopbackServerTest, CloseDropsIdleConnectionsAndTheListener) {
  Recorder recorder;
  auto server = LoopbackServer::start("/callback", recorder.handler());
  ASSERT_TRUE(server) << server.error().message();
  int port = (*server)->port();

  // Two unfinished states: idle sends nothing, while halfway sends headers but not the blank line
  // that ends them, so its handler call must never happen.
  Client idle(port);
  Client halfway(port);
  ASSERT_TRUE(idle.connected() && halfway.connected());
  halfway.send("GET /callback?x HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // Connections are accepted in order, so both above are being served once
  // this one is answered.
  EXPECT_EQ(exchange(port, "GET /callback?y HTTP/1.1\r\n\r\n"), success);

  (*server)->close();
  // An empty result means the connection ended with no answer; had it stayed open, the read would
  // have returned "<timed out>".
  EXPECT_EQ(idle.readToEnd(), "");
  EXPECT_EQ(halfway.readToEnd(), "");
  Client late(port);
  EXPECT_FALSE(late.connected());
  // errno still comes from the failed connect in late, so no call that could change it may be put
  // in between. The close() that follows checks that closing again does no harm.
  EXPECT_EQ(errno, ECONNREFUSED);
  (*server)->close();
  EXPECT_EQ(recorder.seen(), std::vector<std::string>{"y"});
}

TEST(LoopbackServerTest, AnswerOfARunningHandlerIsSentBeforeCloseTakesEffect) {
  // Fulfilled inside the handler, which may therefore run only once: a second set_value() would
  // throw.
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  auto server = LoopbackServer::start("/callback", [&](const std::string&) {
    entered.set_value();
    released.wait();
    return HttpAnswer{200, "text/html", "<p>ok</p>"};
  });
  ASSERT_TRUE(server) << server.error().message();

  Client client((*server)->port());
  ASSERT_TRUE(client.connected());
  client.send("GET /callback HTTP/1.1\r\n\r\n");
  // Makes sure the handler is running before close() is called; otherwise the connection could be
  // dropped as an idle one.
  entered.get_future().wait();
  // A thread of its own, because a close() that waits for the handler would hang here: the handler
  // is released only by the next statement. Either of the two may come first, and the answer must
  // arrive in both cases.
  std::thread closer([&] { (*server)->close(); });
  release.set_value();
  closer.join();
  EXPECT_EQ(client.readToEnd(), success);

  // Closed from the handler itself: the stop is surely pending before the
  // answer exists.
  LoopbackServer* self = nullptr;
  auto closing = LoopbackServer::start("/callback", [&](const std::string&) {
    self->close();
    return HttpAnswer{200, "text/html", "<p>ok</p>"};
  });
  ASSERT_TRUE(closing) << closing.error().message();
  // Must be set before the first request, since the handler dereferences self.
  self = closing->get();
  EXPECT_EQ(exchange(self->port(), "GET /callback HTTP/1.1\r\n\r\n"), success);
  self->close();
  Client late(self->port());
  EXPECT_FALSE(late.connected());
}

TEST(LoopbackServerDeathTest, DestroyedFromItsOwnHandlerIsACheckedError) {
  // The threadsafe style runs the test binary anew for the child process instead of only forking,
  // which matters because the server uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::unique_ptr<LoopbackServer> owner;
        auto started = LoopbackServer::start("/callback", [&](const std::string&) {
          // By the time a request arrives, owner holds the server, so this destroys it while its
          // own handler is still on the stack.
          owner.reset();
          return HttpAnswer{200, "text/html", "<p>ok</p>"};
        });
        if (!started) std::abort();
        owner = std::move(*started);
        exchange(owner->port(), "GET /callback HTTP/1.1\r\n\r\n");
        // The handler never returns; the process ends in it.
        std::this_thread::sleep_for(std::chrono::seconds(10));
      },
      "destroyed from its own handler");
}

TEST(LoopbackServerTest, ListensOnlyOn127001) {
  auto server = LoopbackServer::start("/callback", [](const std::string&) { return HttpAnswer{}; });
  ASSERT_TRUE(server) << server.error().message();
  Client other((*server)->port(), "127.0.0.2");
  EXPECT_FALSE(other.connected());
  EXPECT_EQ(errno, ECONNREFUSED);
  Client loopback((*server)->port(), "127.0.0.1");
  EXPECT_TRUE(loopback.connected());
}

}  // namespace
