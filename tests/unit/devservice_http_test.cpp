/*
 * Runs the development server on a loopback port and checks how it behaves at the HTTP level:
 * routing refusals, request bodies, cross-site requests, limits on request heads, a busy port and
 * deploys made in parallel. Each test builds its own TestService, so the byte totals, log lines
 * and ids it expects come from its own requests. Ordinary calls go through the HTTP client
 * library; requests that need exact control of the text are written out and sent raw. headOf makes
 * heads of a chosen size or line count, and exchangeOnce sends them and notes whether the server
 * hung up.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devservice_fixture.h"

namespace {

using devservice_test::errorOf;
using devservice_test::json;
using devservice_test::kApiKey;
using devservice_test::rawExchange;
using devservice_test::shortIdOf;
using devservice_test::TestService;

// Result of one raw connection. An empty reply with closed false also stands for a failed connect
// or an incomplete send, so tests have to check the reply as well as the flag.
struct Exchange {
  std::string reply;
  bool closed = false;  // the server ended the connection
};

// Sends `request` on a new connection and reads until the server closes it
// or is silent for ten seconds (a server that keeps the connection open).
Exchange exchangeOnce(int port, const std::string& request) {
  Exchange out;
  int fd = testing_support::connectLoopback(port);
  if (fd < 0) return out;
  timeval quiet{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
  // MSG_NOSIGNAL turns a write to a connection the server has already dropped into an error
  // return; without it SIGPIPE would end the whole test program. A short or failed send skips the
  // reading and leaves closed false.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) out.reply.append(buffer, n);
    // recv gives 0 here only for an orderly end by the peer. A timeout or a reset gives -1, so
    // neither counts as closed.
    out.closed = n == 0;
  }
  close(fd);
  return out;
}

// A GET of /api/v1/me whose head holds `fields` header lines (Host,
// Authorization and, with `close`, "Connection: close" among them) and is at
// least `bytes` long in all. Without `close` only a server that ends the
// connection itself ends it.
std::string headOf(size_t fields, size_t bytes, bool close = false) {
  std::string head = "GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                     std::string(kApiKey) + "\r\n";
  // Host and Authorization are already in the head, so counting starts at 2. With fields = 12 and
  // close set, three lines are fixed and nine are made below.
  size_t count = 2;
  if (close) {
    head += "Connection: close\r\n";
    ++count;
  }
  std::vector<std::string> extra;
  for (; count < fields; ++count) extra.push_back("X-" + std::to_string(count) + ": v");
  // The 2 is the CRLF of the empty line that ends the head, and each extra field adds 2 for its
  // own CRLF. Leaving either out would make the head larger than asked, and the exact 64 KiB case
  // depends on it.
  size_t fixed = head.size() + 2;
  for (const std::string& field : extra) fixed += field.size() + 2;
  // The bytes still wanted are spread over the extra fields, for lines that
  // stay within the HTTP library's own bound on one line.
  size_t wanted = bytes > fixed ? bytes - fixed : 0;
  // Integer division leaves a remainder, which goes one byte each to the first fields: 20 bytes
  // over 9 fields give 3, 3 and then seven times 2. The padding lengthens values, so the number of
  // lines stays the same. Without extra fields the loop never runs, so nothing is divided by zero,
  // but the head is then not padded at all.
  for (size_t i = 0; i < extra.size(); ++i) {
    size_t share = wanted / extra.size() + (i < wanted % extra.size() ? 1 : 0);
    head += extra[i] + std::string(share, 'v') + "\r\n";
  }
  return head + "\r\n";
}

TEST(DevServiceHttp, RefusalsAreJsonErrors) {
  TestService service;
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string error;
    // Expected Allow header. get_header_value gives an empty string for a header that is not
    // there, so "" stands for a reply without one.
    std::string allow;
  };
  const Case cases[] = {
      {"GET", "/nowhere", 404, "not found", ""},
      {"GET", "/api/v1", 404, "not found", ""},
      {"GET", "/api/v2/instances", 404, "not found", ""},
      {"GET", "/api/v1/instances/x/other", 404, "not found", ""},
      {"GET", "/api/v1/deploy", 405, "method not allowed here; allowed: POST", "POST"},
      {"PUT", "/api/v1/instances", 405, "method not allowed here; allowed: GET, POST", "GET, POST"},
      {"POST", "/api/v1/instances/x", 405, "method not allowed here; allowed: GET, PATCH, DELETE",
       "GET, PATCH, DELETE"},
      {"DELETE", "/authorize", 405, "method not allowed here; allowed: GET, POST", "GET, POST"},
      {"GET", "/api/v1/instances/%zz", 400, "malformed percent-encoding in the request target", ""},
      {"GET", "/device?code=%2", 400, "malformed percent-encoding in the request target", ""},
      {"BREW", "/api/v1/me", 400, "bad request", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    auto result = service.http().send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(errorOf(result), c.error);
    EXPECT_EQ(result->get_header_value("Allow"), c.allow);
  }
  auto home = service.get("/");
  EXPECT_EQ(home->status, 200);
  EXPECT_NE(home->body.find(service.base() + "/api/v1"), std::string::npos);
}

TEST(DevServiceHttp, BodiesOnlyWhereTheyBelong) {
  TestService service;
  // No Content-Length and no chunking: the request simply has no body, and
  // the answer must not wait for one.
  std::string reply = rawExchange(service.port(),
                                  "POST /api/v1/auth/device HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                  "Connection: close\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
  EXPECT_NE(reply.find("\"device_code\":"), std::string::npos);

  // One chunk of 3 bytes and the closing empty chunk make a complete body. The request has no
  // Authorization header, yet 400 is expected and not 401: the body rule comes before
  // authentication.
  reply = rawExchange(service.port(),
                      "GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 ", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"error":"GET requests take no body"})"), std::string::npos);

  httplib::MultipartFormDataItems parts{
      {"files", R"({"files":[{"name":"a","content":"b"}]})", "", ""}};
  auto multipart = service.http().Post("/api/v1/deploy", parts);
  ASSERT_TRUE(multipart);
  EXPECT_EQ(multipart->status, 415);
  EXPECT_EQ(errorOf(multipart), "multipart bodies are not accepted; send JSON");
}

// A web page may send simple requests across sites without asking first;
// the API takes none of them: a foreign Origin is refused, and so is a body
// not declared as JSON. The client sends no Origin and declares its JSON.
TEST(DevServiceHttp, RefusesWhatAnotherSiteCouldSend) {
  TestService service;
  const std::string port = std::to_string(service.port());
  const std::string deploy = R"({"files":[{"name":"index.html","content":"x"}]})";
  const std::string auth = std::string("Authorization: Bearer ") + kApiKey + "\r\n";
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string headers;  // each line ending in CRLF
    std::string body;
    int status;
    std::string error;  // "" for a success
  };
  const std::string evil =
      "cross-origin request refused: Origin \"http://evil.example\" is not "
      "this server's (http://127.0.0.1:" +
      port + ")";
  // Some rows break more than one rule and so fix the order of the checks. The first has a foreign
  // Origin and a text/plain body and expects 403, so Origin is judged before the body type; the
  // PATCH names an instance this test never creates and expects 415, so the type is judged before
  // the lookup. A site on a subdomain of localhost counts as foreign even on the same port, while
  // localhost itself is accepted beside 127.0.0.1.
  const Case cases[] = {
      {"form post from another site", "POST", "/api/v1/deploy",
       "Origin: http://evil.example\r\nContent-Type: text/plain\r\n", deploy, 403, evil},
      {"JSON from another site", "POST", "/api/v1/deploy",
       "Origin: http://evil.example\r\nContent-Type: application/json\r\n", deploy, 403, evil},
      {"read from another site", "GET", "/api/v1/me", auth + "Origin: http://evil.example\r\n", "",
       403, evil},
      {"opaque origin", "GET", "/api/v1/me", auth + "Origin: null\r\n", "", 403,
       "cross-origin request refused: Origin \"null\" is not this server's (http://127.0.0.1:" +
           port + ")"},
      {"a deployed site", "POST", "/api/v1/claim",
       auth + "Origin: http://1a2b3c4d.localhost:" + port +
           "\r\nContent-Type: application/json\r\n",
       R"({"claim_token":"t"})", 403,
       "cross-origin request refused: Origin \"http://1a2b3c4d.localhost:" + port +
           "\" is not this server's (http://127.0.0.1:" + port + ")"},
      {"text body", "POST", "/api/v1/deploy", "Content-Type: text/plain\r\n", deploy, 415,
       "request body must be declared as Content-Type: application/json, got \"text/plain\""},
      {"form body", "PATCH", "/api/v1/instances/x",
       auth + "Content-Type: application/x-www-form-urlencoded\r\n", R"({"name":"a"})", 415,
       "request body must be declared as Content-Type: application/json, got "
       "\"application/x-www-form-urlencoded\""},
      {"undeclared body", "POST", "/api/v1/auth/token", "", R"({"grant_type":"password"})", 415,
       "request body must be declared as Content-Type: application/json, got none"},
      {"JSON lookalike", "POST", "/api/v1/deploy", "Content-Type: application/jsonx\r\n", deploy,
       415,
       "request body must be declared as Content-Type: application/json, got "
       "\"application/jsonx\""},
      {"own origin, JSON with a charset", "POST", "/api/v1/deploy",
       "Origin: http://127.0.0.1:" + port + "\r\nContent-Type: application/json; charset=utf-8\r\n",
       deploy, 200, ""},
      {"other loopback name, type in capitals", "POST", "/api/v1/deploy",
       "Origin: http://localhost:" + port + "\r\nContent-Type: Application/JSON\r\n", deploy, 200,
       ""},
      {"no body to declare", "POST", "/api/v1/auth/device", "Content-Type: text/plain\r\n", "", 200,
       ""},
  };
  int created = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = c.method + " " + c.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                          "\r\nConnection: close\r\n" + c.headers +
                          "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
    std::string reply = rawExchange(service.port(), request);
    // A status line such as "HTTP/1.1 403" has 9 characters before the code and 3 for it, so the
    // substr below needs 12 bytes.
    ASSERT_GE(reply.size(), 12u) << reply;
    EXPECT_EQ(reply.substr(9, 3), std::to_string(c.status)) << reply;
    size_t bodyAt = reply.find("\r\n\r\n");
    ASSERT_NE(bodyAt, std::string::npos);
    auto body = nlohmann::json::parse(reply.substr(bodyAt + 4), nullptr, false);
    if (c.error.empty()) {
      EXPECT_FALSE(body.contains("error")) << reply;
    } else {
      EXPECT_EQ(body.value("error", ""), c.error) << reply;
    }
    created += c.status == 200 && c.path == "/api/v1/deploy";
  }
  // Only the accepted deploys stored files.
  size_t stored = 0;
  // A stored file counts its name and its content: 10 bytes for index.html and 1 for "x", so the
  // two accepted deploys make 22. A refused deploy that had stored its file anyway would raise the
  // total.
  for (int i = 0; i < created; ++i) stored += std::string("index.html").size() + 1;
  EXPECT_EQ(service.storedBytes(), stored);
}

// A head may hold 64 KiB and 100 header lines; one over either gets 431 and
// the end of the connection, however the client goes on.
TEST(DevServiceHttp, BoundsRequestHeads) {
  TestService service;
  const std::string tooLarge =
      R"j({"error":"request head too large (at most 65536 bytes and 100 header lines)"})j";
  struct Case {
    std::string name;
    std::string request;
    int status;
    bool closed;
  };
  std::string wide = headOf(12, 64 * 1024, true);
  // The first four rows sit on each side of a bound: 100 lines pass and 101 fail, 65536 bytes pass
  // and 65537 fail. The accepted heads ask for Connection: close so that the exchange ends at
  // once; the refused ones do not, so there the end of the connection is the server's own act. The
  // last row puts a valid request first, so its reply holds a 200 before the 431.
  const Case cases[] = {
      {"100 header lines", headOf(100, 0, true), 200, true},
      {"101 header lines", headOf(101, 0), 431, true},
      {"exactly 64 KiB", wide, 200, true},
      {"one byte more", headOf(12, 64 * 1024 + 1), 431, true},
      {"a request line of 64 KiB", "GET /" + std::string(64 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 431,
       true},
      {"lines ending in LF alone count too", "GET / HTTP/1.1\r\n" + std::string(101, '\n'), 431,
       true},
      {"the second request on a connection", headOf(3, 0) + headOf(101, 0), 431, true},
  };
  ASSERT_EQ(wide.size(), 64u * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange = exchangeOnce(service.port(), c.request);
    std::string& reply = exchange.reply;
    EXPECT_EQ(exchange.closed, c.closed);
    if (c.status == 431) {
      size_t last = reply.rfind("HTTP/1.1 ");
      ASSERT_NE(last, std::string::npos) << reply.substr(0, 200);
      EXPECT_EQ(reply.substr(last, 12), "HTTP/1.1 431");
      EXPECT_TRUE(reply.ends_with("\r\n\r\n" + tooLarge)) << reply;
      EXPECT_NE(reply.find("Connection: close\r\n", last), std::string::npos);
    } else {
      EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << reply;
      EXPECT_NE(reply.find(R"("email":"dev@plovex.test")"), std::string::npos);
    }
  }
  // The server answers on.
  EXPECT_EQ(service.get("/api/v1/me", kApiKey)->status, 200);
  // Nine answers in all: eight for the seven rows, as the last holds two requests, and one for the
  // request just above. A refused head is logged without its method or path.
  std::vector<std::string> log = service.sortedLog(9);
  EXPECT_EQ(std::count(log.begin(), log.end(), "- - 431"), 5);
}

TEST(DevServiceHttp, RefusesABusyPort) {
  TestService first;
  devservice::Config config;
  config.port = first.port();
  config.accounts = {{"a@b.test", "pw", "key"}};
  devservice::Server second(config);
  auto started = second.start();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "cannot listen on 127.0.0.1:" + std::to_string(first.port()) +
                                         " (is the port in use?)");
  EXPECT_EQ(first.get("/api/v1/me", kApiKey)->status, 200);
}

// Four threads deploy to one site at the same time while reading it. The deploys may finish in any
// order, but each has to get its own id and exactly one may end up live.
TEST(DevServiceHttp, ConcurrentDeploysKeepOneLiveDeployment) {
  TestService service;
  std::string site = shortIdOf(service.deploy({{"index.html", "0"}}, kApiKey)["site"]);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run. Each thread writes
    // only its own slot of failures, which is read after the joins, so no lock is needed.
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", service.port());
      httplib::Headers auth{{"Authorization", std::string("Bearer ") + kApiKey}};
      for (int i = 0; i < kEach; ++i) {
        std::string body = devservice_test::deployBody({{"index.html", std::to_string(i)}}, site);
        auto deployed = client.Post("/api/v1/deploy", auth, body, "application/json");
        // The Host header picks the deployed site instead of the API. This read may coincide with
        // another thread's deploy and still has to get 200.
        auto served = client.Get("/", {{"Host", site + ".localhost"}});
        if (!deployed || deployed->status != 200 || !served || served->status != 200) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

  nlohmann::json list = json(service.get("/api/v1/instances/" + site + "/deployments", kApiKey));
  // The deploy that made the site plus 4 * 10 from the threads: 41.
  ASSERT_EQ(list.size(), 1u + kThreads * kEach);
  std::set<int> ids;
  int live = 0;
  for (const auto& deployment : list) {
    ids.insert(deployment["id"].get<int>());
    live += deployment["status"] == "live";
  }
  EXPECT_EQ(ids.size(), list.size());
  EXPECT_EQ(live, 1);
  EXPECT_EQ(list[0]["status"], "live");
  EXPECT_EQ(
      json(service.get("/api/v1/instances/" + site, kApiKey))["properties"]["active_deployment_id"],
      list[0]["id"]);
}

}  // namespace
