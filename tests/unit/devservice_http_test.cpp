#include <gtest/gtest.h>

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

TEST(DevServiceHttp, RefusalsAreJsonErrors) {
  TestService service;
  struct Case {
    std::string method;
    std::string path;
    int status;
    std::string error;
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

TEST(DevServiceHttp, ConcurrentDeploysKeepOneLiveDeployment) {
  TestService service;
  std::string site = shortIdOf(service.deploy({{"index.html", "0"}}, kApiKey)["site"]);
  constexpr int kThreads = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", service.port());
      httplib::Headers auth{{"Authorization", std::string("Bearer ") + kApiKey}};
      for (int i = 0; i < kEach; ++i) {
        std::string body = devservice_test::deployBody({{"index.html", std::to_string(i)}}, site);
        auto deployed = client.Post("/api/v1/deploy", auth, body, "application/json");
        auto served = client.Get("/", {{"Host", site + ".localhost"}});
        if (!deployed || deployed->status != 200 || !served || served->status != 200) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));

  nlohmann::json list = json(service.get("/api/v1/instances/" + site + "/deployments", kApiKey));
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
