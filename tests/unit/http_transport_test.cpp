/*
 * Drives the curl transport against servers that run inside the test process on loopback, then
 * pins the wording of the reason phrases. A test builds a transport with an explicit environment,
 * sends a request, and checks either the reply or the failure's stage and message. TestServer is a
 * real HTTP server that records what reaches /echo, so a test can compare what was asked for with
 * what went over the wire. RawServer plays scripted bytes and pauses, for replies cut short,
 * stalls and proxies. Tables of cases often share one transport, so later rows also run after
 * whatever state the earlier ones left in it.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl_transport.h"
#include "platform/http.h"
#include "platform/http_status.h"
#include "support/raw_server.h"

namespace {

using platform::HttpFailure;
using platform::HttpFailureStage;
using platform::HttpRequest;
using platform::HttpResponse;
using testing_support::RawConnection;
using testing_support::RawServer;
using testing_support::unusedPort;

using Env = std::map<std::string, std::string>;

// The transport sees these variables and nothing of the machine's own.
std::unique_ptr<platform::HttpTransport> transportWith(Env env = {}) {
  // The lookup owns its map by move, so it does not depend on the caller's Env staying alive.
  return platform::makeCurlTransport(
      [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(std::string(name));
        // An unset variable gives nullopt while one set to "" gives an empty string. The proxy
        // test has a row for the second case, so the two must stay distinct here.
        if (it == env.end()) return std::nullopt;
        return it->second;
      });
}

HttpRequest requestOf(std::string method, std::string url) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  return request;
}

HttpRequest get(std::string url) { return requestOf("GET", std::move(url)); }

// Keeps letters, digits and - . _ ~ and turns each other byte into %XX, so "/echo" becomes
// "%2Fecho". This lets a whole URL, with its own ? and &, travel as one query value.
std::string percentEncode(std::string_view text) {
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values other than
  // EOF, and a negative char would print as more than two hex digits.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // Exactly enough for the percent sign, two digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// A copy of one request taken inside the handler, since httplib's own Request does not outlive the
// call.
struct Recorded {
  std::string method;
  std::string path;
  std::string body;
  // A multimap that compares names without regard to case, so header() finds "content-type" as
  // "Content-Type". If a header came twice, header() would show just one of its values.
  httplib::Headers headers;
  // The client's end of the TCP connection; two requests with the same value came over the same
  // connection.
  int remotePort = 0;

  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
};

// A cpp-httplib server on 127.0.0.1 with the routes the tests need:
//   /echo                       records the request, answers "echo"
//   /status/N                   answers status N with "status N" (none for 204)
//   /big                        answers 8 MiB of 'x'
//   /hop/N                      redirects to /hop/N-1; /hop/0 answers "arrived"
//   /redirect?status=S&to=URL   answers status S with Location URL
class TestServer {
 public:
  // 8388608 bytes, large enough that the body reaches the client in several pieces, which the
  // onBody test counts on.
  static constexpr size_t bigSize = 8 << 20;

  // Registers the routes first, then binds, then starts the thread. Binding before the thread
  // starts means port_ is known when the constructor returns, and a client that connects before
  // the accept loop runs waits in the listen queue instead of being refused.
  TestServer() {
    // Keeps an idle connection that a transport still holds open from occupying a worker thread
    // for longer than a second.
    server_.set_keep_alive_timeout(1);
    auto echo = [this](const httplib::Request& req, httplib::Response& res) {
      // Handlers run on httplib's worker threads while the test reads the list from its own. The
      // entry is stored before the reply goes out, so a client that has its "echo" will find its
      // request in recorded().
      std::lock_guard lock(mutex_);
      recorded_.push_back({req.method, req.path, req.body, req.headers, req.remote_port});
      res.set_content("echo", "text/plain");
    };
    // get_param_value returns the decoded value, so Location carries the target just as
    // redirectUrl received it, even one that no URL parser accepts.
    auto redirect = [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(req.get_param_value("to"), std::stoi(req.get_param_value("status")));
    };
    // Both routes answer all five methods because a 307 or 308 arrives with the original method,
    // and a method without a route would get a 404 instead of being recorded.
    for (auto [path, handler] : {std::pair{"/echo", httplib::Server::Handler(echo)},
                                 std::pair{"/redirect", httplib::Server::Handler(redirect)}}) {
      server_.Get(path, handler);
      server_.Post(path, handler);
      server_.Put(path, handler);
      server_.Patch(path, handler);
      server_.Delete(path, handler);
    }
    server_.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      // HTTP gives neither 204 nor 304 a body. Bytes sent after such a reply could be taken for
      // the start of the next one on a kept connection.
      if (res.status != 204 && res.status != 304)
        res.set_content("status " + req.matches[1].str(), "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(bigSize, 'x'), "text/plain");
    });
    // N is the number of redirects still to follow: /hop/2 leads to /hop/1, then /hop/0, which
    // answers. set_redirect uses status 302 when none is given.
    server_.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int left = std::stoi(req.matches[1]);
      if (left == 0) {
        res.set_content("arrived", "text/plain");
      } else {
        res.set_redirect("/hop/" + std::to_string(left - 1));
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    // The thread keeps a pointer to this object. The mutex member makes the class neither copyable
    // nor movable, so that pointer stays valid until the destructor joins.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~TestServer() {
    // stop() makes listen_after_bind return, which lets join() finish. The order matters: joining
    // first would wait forever, and destroying a thread that is still joinable ends the process.
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }
  // The target may be a path, an absolute URL or another redirectUrl. For a nested one the inner
  // query is encoded again, and each hop decodes one layer. redirectUrl(302, "/echo") ends in
  // "/redirect?status=302&to=%2Fecho".
  std::string redirectUrl(int status, const std::string& to) const {
    return url("/redirect?status=" + std::to_string(status) + "&to=" + percentEncode(to));
  }

  // Returns a copy made under the lock, so the caller can keep reading it while further requests
  // are recorded.
  std::vector<Recorded> recorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Mutable so that the const recorded() can lock it. It guards recorded_.
  mutable std::mutex mutex_;
  std::vector<Recorded> recorded_;
};

// Uses EXPECT because gtest's ASSERT macros need a function returning void. An error without the
// payload has already failed the test at that point, and the stage returned then just lets the
// caller go on.
HttpFailureStage stageOf(const base::Error& error) {
  const HttpFailure* failure = error.payload<HttpFailure>();
  EXPECT_NE(failure, nullptr) << error.message();
  return failure ? failure->stage : HttpFailureStage::InvalidRequest;
}

TEST(CurlTransport, SendsMethodHeadersTokenAndBodyAsGiven) {
  std::string large(2 << 20, '\0');
  // Seven is odd, so any 256 bytes in a row take all 256 values. NUL, CR and LF are among them,
  // which shows up any step that treats the body as text.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);

  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string> body;
    std::optional<std::string> contentType;  // set by the caller
    std::string token;
    std::optional<std::string> contentLength;  // expected on the wire
  };
  // The last column pins how an absent body is framed: POST and PATCH announce a length of 0,
  // while GET and DELETE send no Content-Length. The JSON text is 7 bytes, and 2 MiB is 2097152.
  const Case cases[] = {
      {"POST JSON with token", "POST", R"({"a":1})", "application/json", "tok en", "7"},
      {"POST without body or token", "POST", std::nullopt, std::nullopt, "", "0"},
      {"GET with token", "GET", std::nullopt, std::nullopt, "t", std::nullopt},
      {"PATCH of 2 MiB", "PATCH", large, "application/octet-stream", "", "2097152"},
      {"PATCH without body", "PATCH", std::nullopt, std::nullopt, "t", "0"},
      {"PUT with body, no type", "PUT", "x", std::nullopt, "", "1"},
      {"DELETE without body", "DELETE", std::nullopt, std::nullopt, "t", std::nullopt},
  };

  TestServer server;
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = requestOf(c.method, server.url("/echo"));
    request.headers = {{"X-Trace", "a b"}};
    if (c.contentType) request.headers.emplace_back("Content-Type", *c.contentType);
    // Leaves the body unset, not empty, for the rows without one.
    if (c.body) request.body = *c.body;
    request.bearerToken = c.token;

    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "echo");
    EXPECT_FALSE(response->truncated);

    // The transport sends one request at a time here, so the last entry is the one just answered.
    Recorded got = server.recorded().back();
    EXPECT_EQ(got.method, c.method);
    // Compared inside EXPECT_TRUE so that a mismatch reports the size and does not print 2 MiB of
    // binary.
    EXPECT_TRUE(got.body == c.body.value_or("")) << "body of " << got.body.size() << " bytes";
    EXPECT_EQ(got.header("X-Trace"), "a b");
    EXPECT_EQ(got.header("Authorization"),
              c.token.empty() ? std::nullopt : std::optional("Bearer " + c.token));
    // libcurl puts a form Content-Type on a POST body by itself. Rows without a type require that
    // no such default reaches the server.
    EXPECT_EQ(got.header("Content-Type"), c.contentType);
    EXPECT_EQ(got.header("Content-Length"), c.contentLength);
    // libcurl can add "Expect: 100-continue" to a large upload on its own, which makes the 2 MiB
    // row the one to watch.
    EXPECT_EQ(got.header("Expect"), std::nullopt);
    EXPECT_EQ(got.header("User-Agent"), std::nullopt);
    EXPECT_EQ(got.header("Cookie"), std::nullopt);
  }
}

// The second send follows at once, well inside the server's one-second keep-alive, so an unchanged
// client port means that the connection was kept.
TEST(CurlTransport, ReusesTheConnectionBetweenRequests) {
  TestServer server;
  auto transport = transportWith();
  ASSERT_TRUE(transport->send(get(server.url("/echo"))));
  ASSERT_TRUE(transport->send(get(server.url("/echo"))));
  auto recorded = server.recorded();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].remotePort, recorded[1].remotePort);
}

// A status alone does not make send() fail, whether 4xx or 5xx. The 302 here has no Location
// header, so there is nothing to follow and it comes back as the final reply.
TEST(CurlTransport, ReturnsEveryStatusAsAReply) {
  struct Case {
    long status;
    std::string body;
  };
  const Case cases[] = {
      {204, ""},           {302, "status 302"}, {304, ""},
      {399, "status 399"}, {400, "status 400"}, {500, "status 500"},
  };
  TestServer server;
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto response = transport->send(get(server.url("/status/" + std::to_string(c.status))));
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    EXPECT_FALSE(response->truncated);
  }
}

// truncated means that the body had more than the cap allows, not that the cap was reached: a cap
// of exactly 8388608 returns the whole body with truncated false. A cap of 0 is a real limit that
// gives an empty body, not a way to lift it.
TEST(CurlTransport, StopsReadingAtTheBodyCap) {
  struct Case {
    size_t cap;
    size_t size;
    bool truncated;
  };
  const Case cases[] = {
      {1000, 1000, true},
      {0, 0, true},
      {TestServer::bigSize, TestServer::bigSize, false},
      {TestServer::bigSize + 1, TestServer::bigSize, false},
  };
  TestServer server;
  auto transport = transportWith();
  // The first two rows leave nearly all of the 8 MiB unread. The rows after them use the same
  // transport and must get a complete reply with nothing left over from before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    HttpRequest request = get(server.url("/big"));
    request.maxResponseBody = c.cap;
    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, std::string(c.size, 'x'));
    EXPECT_EQ(response->truncated, c.truncated);
  }
}

TEST(CurlTransport, HandsOnTheBodyOfASuccessfulReplyAsItArrives) {
  // The final reply's body below 400 goes to onBody, within the cap; a
  // redirect's body and an error's body are kept as ever.
  struct Case {
    std::string path;
    size_t cap;
    long status;
    std::string handedOn;
    std::string kept;
    bool truncated;
  };
  // The 302 without a Location is a final reply below 400, so its body is handed on. The 404 body
  // stays in the response, where a caller can read it as an error text.
  const Case cases[] = {
      {"/big", TestServer::bigSize, 200, std::string(TestServer::bigSize, 'x'), "", false},
      {"/big", 1000, 200, std::string(1000, 'x'), "", true},
      {"/hop/2", 100, 200, "arrived", "", false},
      {"/status/302", 100, 302, "status 302", "", false},
      {"/status/204", 100, 204, "", "", false},
      {"/status/404", 100, 404, "", "status 404", false},
  };
  TestServer server;
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " within " + std::to_string(c.cap));
    std::string handedOn;
    size_t pieces = 0;
    HttpRequest request = get(server.url(c.path));
    request.maxResponseBody = c.cap;
    // Captures locals by reference, which holds because the pieces are checked after send() has
    // returned.
    request.onBody = [&](std::string_view piece) {
      handedOn += piece;
      ++pieces;
    };
    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(handedOn, c.handedOn);
    // streamed tells whether onBody was given anything, so it stays false for the 204 even though
    // a callback was set.
    EXPECT_EQ(response->streamed, !c.handedOn.empty());
    EXPECT_EQ(response->body, c.kept);
    EXPECT_EQ(response->truncated, c.truncated);
    // Checked for the full 8 MiB alone, since a short body may well arrive in one piece. More than
    // one call shows that the body was not gathered first.
    if (c.handedOn.size() == TestServer::bigSize) {
      EXPECT_GT(pieces, 1u);
    }
  }
}

TEST(CurlTransport, FollowsRedirects) {
  TestServer a;
  TestServer b;
  struct Case {
    const char* name;
    const char* method;
    std::optional<std::string> body;
    std::string url;
    // The server whose /echo must receive the final request. Its list is compared with the count
    // taken before the send, as the rows share both servers.
    const TestServer* lands;
    const char* landedMethod;
    std::string landedBody;
    bool contentType;
    bool token;
  };
  const std::string json = R"({"x":1})";
  // Three rules are covered. 301 and 303 turn POST or PATCH into a GET without body and
  // Content-Type, whereas 307 and 308 keep the method and the body. The token goes to the first
  // origin only, judged anew at each hop: in the third row a redirects to b and b back to a, where
  // the token is sent again.
  const Case cases[] = {
      {"302 to the same origin keeps the token", "GET", std::nullopt, a.redirectUrl(302, "/echo"),
       &a, "GET", "", false, true},
      {"302 to another port drops the token", "GET", std::nullopt,
       a.redirectUrl(302, b.url("/echo")), &b, "GET", "", false, false},
      {"back at the first origin the token returns", "GET", std::nullopt,
       a.redirectUrl(302, b.redirectUrl(301, a.url("/echo"))), &a, "GET", "", false, true},
      {"303 turns POST into GET without body", "POST", json, a.redirectUrl(303, "/echo"), &a, "GET",
       "", false, true},
      {"301 turns PATCH into GET", "PATCH", json, a.redirectUrl(301, "/echo"), &a, "GET", "", false,
       true},
      {"303 to another port after dropping the body", "POST", json,
       a.redirectUrl(303, b.url("/echo")), &b, "GET", "", false, false},
      {"307 keeps POST and its body", "POST", json, a.redirectUrl(307, a.url("/echo")), &a, "POST",
       json, true, true},
      {"308 keeps PATCH and its body", "PATCH", json, a.redirectUrl(308, "/echo"), &a, "PATCH",
       json, true, true},
      {"307 without a body may change origin", "DELETE", std::nullopt,
       a.redirectUrl(307, b.url("/echo")), &b, "DELETE", "", false, false},
  };
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = requestOf(c.method, c.url);
    // Set for each row, so a missing Authorization header can come only from the redirect.
    request.bearerToken = "secret";
    if (c.body) {
      request.body = *c.body;
      request.headers = {{"Content-Type", "application/json"}};
    }
    size_t before = c.lands->recorded().size();
    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "echo");

    auto recorded = c.lands->recorded();
    // The /redirect route records nothing, so however many hops a row takes, exactly one new entry
    // may appear.
    ASSERT_EQ(recorded.size(), before + 1);
    const Recorded& got = recorded.back();
    EXPECT_EQ(got.method, c.landedMethod);
    EXPECT_EQ(got.body, c.landedBody);
    EXPECT_EQ(got.header("Content-Type").has_value(), c.contentType);
    EXPECT_EQ(got.header("Authorization"),
              c.token ? std::optional<std::string>("Bearer secret") : std::nullopt);
  }
}

TEST(CurlTransport, FollowsTenRedirectsAndNoMore) {
  TestServer server;
  auto transport = transportWith();

  // /hop/10 needs ten redirects to reach /hop/0, the largest number that still succeeds.
  auto ten = transport->send(get(server.url("/hop/10")));
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->body, "arrived");

  // After ten redirects this one has arrived at /hop/1, whose answer points to /hop/0. That would
  // be the eleventh, so it is not fetched, and the message names the URL that was next.
  auto eleven = transport->send(get(server.url("/hop/11")));
  ASSERT_FALSE(eleven);
  EXPECT_EQ(stageOf(eleven.error()), HttpFailureStage::Transport);
  EXPECT_EQ(eleven.error().message(),
            "GET \"" + server.url("/hop/0") + "\": stopped after 10 redirects");
}

TEST(CurlTransport, RefusesUnsafeRedirects) {
  TestServer a;
  TestServer b;
  struct Case {
    const char* name;
    const char* method;
    std::string url;
    std::string message;
  };
  // The messages for a refused hop name the target, with the method it would have had. The
  // unparsable location has no usable target, so its message names the URL that sent the redirect
  // and quotes the location.
  const Case cases[] = {
      {"307 would resend the body elsewhere", "POST", a.redirectUrl(307, b.url("/echo")),
       "POST \"" + b.url("/echo") +
           "\": refused to resend the request body to another origin on a 307 redirect"},
      {"308 would resend the body elsewhere", "PUT", a.redirectUrl(308, b.url("/echo")),
       "PUT \"" + b.url("/echo") +
           "\": refused to resend the request body to another origin on a 308 redirect"},
      {"not a web scheme", "GET", a.redirectUrl(302, "ftp://127.0.0.1/x"),
       "GET \"ftp://127.0.0.1/x\": refused redirect to protocol scheme \"ftp\""},
      {"unparsable location", "GET", a.redirectUrl(302, "http://[::1/x"),
       "GET \"" + a.redirectUrl(302, "http://[::1/x") +
           "\": invalid redirect location \"http://[::1/x\": Bad IPv6 address"},
  };
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request = requestOf(c.method, c.url);
    // The body is what makes the 307 and 308 rows fail; FollowsRedirects has a DELETE without one
    // that may cross to the other origin.
    request.body = "payload";
    auto response = transport->send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(stageOf(response.error()), HttpFailureStage::Transport);
    EXPECT_EQ(response.error().message(), c.message);
  }
  // Only /echo records, so two empty lists show that the refusal came before the target was
  // contacted.
  EXPECT_TRUE(a.recorded().empty());
  EXPECT_TRUE(b.recorded().empty());
}

TEST(CurlTransport, ConnectionRefusedIsATransportFailure) {
  int port = unusedPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/deploy";
  auto response = transportWith()->send(requestOf("POST", url));
  ASSERT_FALSE(response);
  EXPECT_EQ(stageOf(response.error()), HttpFailureStage::Transport);
  // Ends with the space after the port because libcurl goes on with the elapsed time, which
  // differs from run to run.
  std::string expected = "POST \"" + url +
                         "\": Couldn't connect to server: Failed to connect to 127.0.0.1 port " +
                         std::to_string(port) + " ";
  EXPECT_EQ(response.error().message().substr(0, expected.size()), expected);
  // libcurl's detailed text can end with the same words as its general one. They must appear once,
  // so the search starts behind the expected prefix.
  EXPECT_EQ(response.error().message().find("Couldn't connect", expected.size()), std::string::npos)
      << response.error().message();
}

TEST(CurlTransport, TellsBrokenBodiesFromMissingReplies) {
  TestServer target;
  struct Case {
    const char* name;
    std::string reply;
    std::optional<HttpFailureStage> stage;  // none: success
    std::string detail;                     // after the method and URL
  };
  // Once the headers are complete, a break counts as ReadingBody; before that it counts as
  // Transport. In the first row 10 of 100 promised bytes arrive, hence "90 bytes remaining". The
  // last row breaks off in the body of a redirect, which no longer matters once the Location is
  // known.
  const Case cases[] = {
      {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
       HttpFailureStage::ReadingBody,
       "Transferred a partial file: transfer closed with 90 bytes remaining to read"},
      {"truncated chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
       HttpFailureStage::ReadingBody,
       "Transferred a partial file: transfer closed with outstanding read data remaining"},
      {"closed inside the headers", "HTTP/1.1 200 OK\r\nContent-Le", HttpFailureStage::Transport,
       "the reply ended inside its headers"},
      {"closed without a reply", "", HttpFailureStage::Transport,
       "Server returned nothing (no headers, no data): Empty reply from server"},
      {"redirect with a broken body is still followed",
       "HTTP/1.1 302 Found\r\nLocation: " + target.url("/echo") +
           "\r\nContent-Length: 100\r\n\r\nabc",
       std::nullopt, ""},
  };
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server for each row, since its reply is fixed at construction.
    RawServer server(c.reply);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    auto response = transport->send(get(url));
    if (!c.stage) {
      ASSERT_TRUE(response) << response.error().message();
      EXPECT_EQ(response->body, "echo");
      continue;
    }
    ASSERT_FALSE(response);
    EXPECT_EQ(stageOf(response.error()), *c.stage);
    if (!c.detail.empty()) {
      EXPECT_EQ(response.error().message(), "GET \"" + url + "\": " + c.detail);
    }
  }
}

TEST(CurlTransport, GivesUpOnAHopThatMovesNothingForTheStallLimit) {
  using Answer = RawServer::Answer;
  struct Case {
    const char* name;
    std::string method;
    size_t bodySize;
    Answer answer;
    HttpFailureStage stage;
  };
  // A stall takes the same stage as a broken connection at the same point: ReadingBody after
  // complete headers, otherwise Transport. The upload row needs a body larger than the socket
  // buffers can take, because a small one would vanish into them and leave the transport waiting
  // for a reply instead.
  const Case cases[] = {
      {"no reply", "GET", 0,
       [](RawConnection& c) {
         c.readRequest();
         // Holds the connection open until the client gives up. Closing it here would produce a
         // closed-connection error and not the stall.
         c.waitUntilClosed();
       },
       HttpFailureStage::Transport},
      {"stopped inside the headers", "GET", 0,
       [](RawConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\nContent-Le");
         c.waitUntilClosed();
       },
       HttpFailureStage::Transport},
      {"stopped inside the body", "GET", 0,
       [](RawConnection& c) {
         c.readRequest();
         c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
         c.waitUntilClosed();
       },
       HttpFailureStage::ReadingBody},
      {"body never taken", "POST", 32 << 20, [](RawConnection& c) { c.waitUntilClosed(); },
       HttpFailureStage::Transport},
  };
  auto transport = transportWith({{"PLOVEX_TIMEOUT", "1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    std::string url = "http://" + server.host() + "/api/v1/instances";
    std::string body(c.bodySize, 'b');
    HttpRequest request = requestOf(c.method, url);
    // The GET rows have size 0 and leave the body unset.
    if (c.bodySize > 0) request.body = body;
    auto response = transport->send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(stageOf(response.error()), c.stage);
    EXPECT_EQ(response.error().message(), c.method + " \"" + url +
                                              "\": nothing sent to or received from " +
                                              server.host() + " for 1 second (PLOVEX_TIMEOUT)");
  }
}

TEST(CurlTransport, ATransferThatKeepsMovingGoesOnPastTheStallLimit) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n";
  struct Case {
    const char* name;
    size_t bodySize;
    RawServer::Answer answer;
  };
  // Both rows last longer than the one-second limit with no long pause. At 16 KiB per 10 ms, 4 MiB
  // takes 256 rounds, about 2.6 seconds; 12 characters at 200 ms each take 2.4 seconds. Both reply
  // texts must be 12 characters long to match the Content-Length.
  const Case cases[] = {
      {
          "an upload read slowly",
          4 << 20,
          [reply](RawConnection& c) {
            c.readRequest(16 << 10, std::chrono::milliseconds(10));
            c.send(reply + "slow upload.");
          },
      },
      {"a reply sent slowly", 0,
       [reply](RawConnection& c) {
         c.readRequest();
         c.send(reply);
         for (char piece : std::string("slow reply..")) {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           c.send(std::string(1, piece));
         }
       }},
  };
  auto transport = transportWith({{"PLOVEX_TIMEOUT", "1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.answer);
    std::string body(c.bodySize, 'b');
    HttpRequest request = requestOf("POST", "http://" + server.host() + "/api/v1/deploy");
    request.body = body;
    std::vector<std::pair<uint64_t, uint64_t>> reports;
    request.onUpload = [&reports](uint64_t sent, uint64_t total) {
      reports.emplace_back(sent, total);
    };
    auto response = transport->send(request);
    ASSERT_TRUE(response) << response.error().message();
    EXPECT_EQ(response->status, 200);
    // The slow reply has an empty upload, so there is no progress to check.
    if (c.bodySize == 0) {
      EXPECT_EQ(response->body, "slow reply..");
      continue;
    }
    EXPECT_EQ(response->body, "slow upload.");
    // Told as the body went out, in order, up to all of it.
    ASSERT_GT(reports.size(), 2u);
    // The total stays the same in each report, and the sent count may repeat but not go back.
    for (size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].second, c.bodySize);
      if (i > 0) {
        EXPECT_GE(reports[i].first, reports[i - 1].first);
      }
    }
    EXPECT_EQ(reports.back().first, c.bodySize);
    // Together with the line above, this rules out a single report made at the end.
    EXPECT_LT(reports.front().first, c.bodySize);
  }
}

TEST(CurlTransport, AStallLimitOfZeroWaitsForAnyPause) {
  RawServer server([](RawConnection& c) {
    c.readRequest();
    // Longer than a limit of one second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    c.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nlate.");
  });
  auto response =
      transportWith({{"PLOVEX_TIMEOUT", "0"}})->send(get("http://" + server.host() + "/"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "late.");
}

TEST(CurlTransport, ABadStallLimitFailsBeforeSending) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::string url = "http://" + server.host() + "/";
  // "5m" starts with a valid number, so a parser that stops at the first odd character would
  // accept it as 5. The transport is still created; the setting is reported by send().
  auto response = transportWith({{"PLOVEX_TIMEOUT", "5m"}})->send(get(url));
  ASSERT_FALSE(response);
  EXPECT_EQ(stageOf(response.error()), HttpFailureStage::InvalidRequest);
  EXPECT_EQ(response.error().message(),
            "GET \"" + url +
                "\": PLOVEX_TIMEOUT must be a whole number of seconds from 0 (no limit) to "
                "31536000, not \"5m\"");
  // Counts connections and not requests, so even a connection opened and dropped would fail the
  // test.
  EXPECT_EQ(server.connections(), 0);
}

TEST(CurlTransport, RejectsMalformedRequestsBeforeSending) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::string good = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  struct Case {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string token;
    std::string message;
  };
  // Text that would break a line is escaped or left out of the message: the newline in the URL
  // shows as \n, a bad header value is reported by its field name, and a bad token is not quoted.
  // CR LF in a value or token would otherwise start a header of its own, such as X-B.
  const Case cases[] = {
      {"GET", "http://exa mple.com/", {}, "", "GET \"http://exa mple.com/\": Bad hostname"},
      {"GET", "", {}, "", "GET \"\": Bad scheme"},
      {"GET", "127.0.0.1/x", {}, "", "GET \"127.0.0.1/x\": Bad scheme"},
      {"GET",
       "ftp://127.0.0.1/x",
       {},
       "",
       "GET \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {"GET",
       "http://127.0.0.1:99999/",
       {},
       "",
       "GET \"http://127.0.0.1:99999/\": Port number was not a decimal number between 0 and 65535"},
      {"GET", "http://127.0.0.1/\n", {}, "", "GET \"http://127.0.0.1/\\n\": Bad path"},
      {"GE T", good, {}, "", "invalid method \"GE T\" for \"" + good + "\""},
      {"", good, {}, "", "invalid method \"\" for \"" + good + "\""},
      {"GET",
       good,
       {{"X-A", "1\r\nX-B: 2"}},
       "",
       "GET \"" + good + "\": invalid header field value for \"X-A\""},
      {"GET", good, {{"X A", "1"}}, "", "GET \"" + good + "\": invalid header field name \"X A\""},
      {"GET", good, {}, "t\r\nX-B: 2", "GET \"" + good + "\": invalid bearer token"},
  };
  auto transport = transportWith();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    HttpRequest request = requestOf(c.method, c.url);
    request.headers = c.headers;
    request.bearerToken = c.token;
    auto response = transport->send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(stageOf(response.error()), HttpFailureStage::InvalidRequest);
    EXPECT_EQ(response.error().message(), c.message);
  }
  // The rows using the good URL point at a listening server, so a request that slipped through
  // would be recorded here.
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlTransport, ALibraryThatCannotBeLoadedIsATransportFailure) {
  // Creating the transport succeeds even though the library does not exist. The loader's own
  // message comes back from send(), and nothing needs to listen on the port in the URL.
  auto transport = platform::makeCurlTransport([](std::string_view) { return std::nullopt; },
                                               "libplovex-absent.so.4");
  auto response = transport->send(get("http://127.0.0.1:1/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(stageOf(response.error()), HttpFailureStage::Transport);
  EXPECT_EQ(response.error().message(),
            "GET \"http://127.0.0.1:1/\": cannot load libplovex-absent.so.4: "
            "libplovex-absent.so.4: cannot open shared object file: No such file or directory");
}

TEST(CurlTransport, TakesProxiesFromItsEnvironmentOnly) {
  TestServer direct;
  RawServer proxy([](RawConnection& c) {
    // Refusing CONNECT keeps TLS out of the test: the https rows fail by design, and the CONNECT
    // line is what they check. Plain requests get "proxied", which cannot be confused with the
    // "echo" of the direct server.
    c.send(c.readRequest().starts_with("CONNECT ")
               ? "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"
               : "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
  });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string http = direct.url("/echo");
  // Cuts the scheme off the origin, leaving host and port in the form that CONNECT uses.
  const std::string hostPort = direct.origin().substr(std::string("http://").size());
  const std::string httpsTarget = "https://" + hostPort + "/echo";

  struct Case {
    const char* name;
    Env env;
    std::string url;
    std::string proxyLine;  // what the proxy receives; empty: not used
    std::string body;       // empty: the request fails
  };
  // A plain request through a proxy carries the full URL in its first line, while an https one
  // asks for a tunnel to host and port. libcurl by itself would honour ALL_PROXY, so its row shows
  // that the transport decides from its own lookup.
  const Case cases[] = {
      {"HTTP_PROXY", {{"HTTP_PROXY", proxyUrl}}, http, "GET " + http + " HTTP/1.1", "proxied"},
      {"http_proxy", {{"http_proxy", proxyUrl}}, http, "GET " + http + " HTTP/1.1", "proxied"},
      {"empty HTTP_PROXY gives way",
       {{"HTTP_PROXY", ""}, {"http_proxy", proxyUrl}},
       http,
       "GET " + http + " HTTP/1.1",
       "proxied"},
      {"NO_PROXY", {{"HTTP_PROXY", proxyUrl}, {"NO_PROXY", "127.0.0.1"}}, http, "", "echo"},
      {"no_proxy", {{"HTTP_PROXY", proxyUrl}, {"no_proxy", "127.0.0.1"}}, http, "", "echo"},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", proxyUrl}}, http, "", "echo"},
      {"ALL_PROXY is ignored",
       {{"ALL_PROXY", proxyUrl}, {"all_proxy", proxyUrl}},
       http,
       "",
       "echo"},
      {"HTTPS_PROXY tunnels https",
       {{"HTTPS_PROXY", proxyUrl}},
       httpsTarget,
       "CONNECT " + hostPort + " HTTP/1.1",
       ""},
      {"https_proxy tunnels https",
       {{"https_proxy", proxyUrl}},
       httpsTarget,
       "CONNECT " + hostPort + " HTTP/1.1",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One proxy serves all the rows, so usage is measured as growth of its list.
    size_t before = proxy.requests().size();
    // A new transport for each row, because the environment is given when it is created.
    auto response = transportWith(c.env)->send(get(c.url));
    if (c.body.empty()) {
      ASSERT_FALSE(response);
      EXPECT_EQ(stageOf(response.error()), HttpFailureStage::Transport);
    } else {
      ASSERT_TRUE(response) << response.error().message();
      EXPECT_EQ(response->body, c.body);
    }
    auto requests = proxy.requests();
    if (c.proxyLine.empty()) {
      EXPECT_EQ(requests.size(), before);
    } else {
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().substr(0, requests.back().find("\r\n")), c.proxyLine);
    }
  }
}

TEST(ReasonPhrase, GivesTheStandardPhrase) {
  struct Case {
    long status;
    const char* phrase;
  };
  // 413 and 422 have had more than one official wording, and callers get the ones listed here.
  // Codes without a phrase give an empty string, both inside the range, as 299 and 306, and
  // outside it, as 0 and 600.
  const Case cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {204, "No Content"},
      {308, "Permanent Redirect"},
      {404, "Not Found"},
      {413, "Request Entity Too Large"},
      {418, "I'm a teapot"},
      {422, "Unprocessable Entity"},
      {451, "Unavailable For Legal Reasons"},
      {502, "Bad Gateway"},
      {511, "Network Authentication Required"},
      {0, ""},
      {299, ""},
      {306, ""},
      {419, ""},
      {600, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(platform::reasonPhrase(c.status), c.phrase);
  }
}

}  // namespace
