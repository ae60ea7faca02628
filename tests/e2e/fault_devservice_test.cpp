// The built plovex-dev-server against malformed, oversized, path-traversing
// and concurrent requests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "support/fixtures.h"
#include "support/raw_server.h"

namespace {

using e2e::Cli;
using e2e::DevServer;

int portOf(const std::string& host) { return std::stoi(host.substr(host.find(':') + 1)); }

struct RawReply {
  int status = 0;
  std::string body;
};

RawReply parse(const std::string& reply) {
  RawReply parsed;
  if (reply.starts_with("HTTP/1.1 ") && reply.size() >= 12) {
    parsed.status = std::stoi(reply.substr(9, 3));
  }
  size_t end = reply.find("\r\n\r\n");
  if (end != std::string::npos) parsed.body = reply.substr(end + 4);
  return parsed;
}

std::string post(const std::string& path, const std::string& key, const std::string& body) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
         "Authorization: Bearer " +
         key +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

std::string deployBody(const std::string& name) {
  return nlohmann::json{{"files", {{{"name", name}, {"content", "x"}}}}}.dump();
}

TEST(FaultDevServiceE2E, MalformedAndOversizedRequestsGetJsonErrors) {
  DevServer server;
  const std::string tooLarge = "request body too large (at most 16777216 bytes)";
  const std::string dotSegments = "\" must not contain \".\" or \"..\" segments";
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string error;  // the whole "error" text, or its start when it ends in "..."
  };
  const Case cases[] = {
      {"garbage request line", "GARBAGE\r\n\r\n", 400, "bad request"},
      {"20 MiB body", post("/api/v1/deploy", server.apiKey, std::string(20 << 20, 'a')), 413,
       tooLarge},
      {"invalid JSON", post("/api/v1/deploy", server.apiKey, "{\"files\": [}"), 400,
       "invalid JSON: ..."},
      {"parent segment", post("/api/v1/deploy", server.apiKey, deployBody("../x")), 400,
       "files[0]: file name \"../x" + dotSegments},
      {"absolute name", post("/api/v1/deploy", server.apiKey, deployBody("/etc/passwd")), 400,
       "files[0]: file name \"/etc/passwd\" must be relative"},
      {"parent segments inside", post("/api/v1/deploy", server.apiKey, deployBody("a/../../b")),
       400, "files[0]: file name \"a/../../b" + dotSegments},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawReply reply = parse(e2e::rawExchange(portOf(server.host), c.request));
    EXPECT_EQ(reply.status, c.status);
    auto body = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body["error"].is_string()) << reply.body;
    std::string error = body["error"];
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - 3))) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
  }

  // None of it left an instance behind, and the server still serves.
  RawReply list = parse(e2e::rawExchange(portOf(server.host),
                                         "GET /api/v1/instances HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Connection: close\r\nAuthorization: Bearer " +
                                             server.apiKey + "\r\n\r\n"));
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, "[]");
}

TEST(FaultDevServiceE2E, SitePathsNeverReachLocalFiles) {
  DevServer server;
  RawReply deployed = parse(e2e::rawExchange(
      portOf(server.host), post("/api/v1/deploy", server.apiKey, deployBody("index.html"))));
  ASSERT_EQ(deployed.status, 200) << deployed.body;
  std::string url = nlohmann::json::parse(deployed.body)["url"];
  std::string site = url.substr(url.find("/sites/"));  // "/sites/<id>/"

  const std::string targets[] = {
      site + "../../etc/passwd",         site + "../../../../../../etc/passwd",
      site + "%2e%2e/%2e%2e/etc/passwd", site + "..%2f..%2f..%2fetc%2fpasswd",
      "/sites/../../../../etc/passwd",   "/sites/%2e%2e/%2e%2e/etc/passwd",
      "/../../../../etc/passwd",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    RawReply reply = parse(e2e::rawExchange(portOf(server.host), get(target)));
    EXPECT_TRUE(reply.status == 400 || reply.status == 404) << reply.status;
    EXPECT_EQ(reply.body.find("root:"), std::string::npos) << reply.body;
  }
  EXPECT_EQ(parse(e2e::rawExchange(portOf(server.host), get(site))).body, "x");
}

TEST(FaultDevServiceE2E, ConcurrentDeploysAllCount) {
  DevServer server;
  Cli cli;
  cli.home.write("site/index.html", "<p>0</p>");
  cli.env["PLOVEX_KEY"] = server.apiKey;
  auto first = cli.run({"deploy", "--host", server.host, cli.home / "site"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.out, m, std::regex("/sites/([0-9a-f]+)/")));
  const std::string site = m[1];

  constexpr int kThreads = 8;
  constexpr int kEach = 5;
  std::vector<std::vector<e2e::ProcessResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        results[t].push_back(
            cli.run({"deploy", "--host", server.host, "--site", site, cli.home / "site"}));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& runs : results) {
    for (const auto& run : runs) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("/sites/" + site + "/"), std::string::npos) << run.out;
      EXPECT_FALSE(e2e::mentions(run, server.apiKey));
    }
  }

  cli.env.erase("PLOVEX_KEY");
  cli.storeCredentials(R"({"host":")" + server.host + R"(","token":")" + server.apiKey + R"("})");
  auto deployments = cli.run({"deployments", site});
  ASSERT_EQ(deployments.status, 0) << deployments.err;
  // One line per deployment after the header: each id once, the newest live.
  std::istringstream lines(deployments.out);
  std::string line;
  std::getline(lines, line);
  std::set<std::string> ids;
  int live = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, status;
    fields >> id >> status;
    ids.insert(id);
    live += status == "live";
  }
  EXPECT_EQ(ids.size(), 1u + kThreads * kEach) << deployments.out;
  EXPECT_EQ(live, 1) << deployments.out;
  auto show = cli.run({"show", site});
  EXPECT_NE(show.out.find("Deploy:  #" + std::to_string(1 + kThreads * kEach) + "\n"),
            std::string::npos)
      << show.out;
}

}  // namespace
