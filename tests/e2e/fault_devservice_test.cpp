// The built plovex-dev-server against malformed, oversized, path-traversing
// and concurrent requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "support/fixtures.h"
#include "support/raw_server.h"

namespace {

using e2e::Cli;
using e2e::DevServer;
using testing_support::rawExchange;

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

std::string get(const std::string& target, const std::string& host = "127.0.0.1",
                const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" + extra +
         "\r\n";
}

std::string deployBody(const std::string& name, const std::string& content = "x") {
  return nlohmann::json{{"files", {{{"name", name}, {"content", content}}}}}.dump();
}

// The process id of the plovex-dev-server this test started: its only child
// of that name; 0 when there is none or more than one.
int devServerPid() {
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": comm may hold spaces, so split at the last ")".
    size_t close = line.rfind(')');
    size_t open = line.find('(');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    int parent = 0;
    rest >> state >> parent;
    if (parent != getpid() || line.substr(open + 1, close - open - 1) != "plovex-dev-serv")
      continue;
    if (found != 0) return 0;
    found = std::stoi(line);
  }
  return found;
}

// A field of /proc/<pid>/status in KiB (e.g. "VmHWM", the peak resident
// set); -1 when it cannot be read.
long statusKiB(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Connects to 127.0.0.1:port and sends the start of a request, then header
// lines of 8000 bytes until the server stops taking them or `budget` bytes
// are spent; again on a new connection while budget is left. Returns the
// connections it made.
int floodHeaders(int port, long budget) {
  const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
  int connections = 0;
  while (budget > 0) {
    int fd = testing_support::connectLoopback(port);
    if (fd < 0) return connections;
    timeval patience{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    ++connections;
    std::string start = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    bool open = send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
    while (open && budget > 0) {
      ssize_t sent = send(fd, line.data(), line.size(), MSG_NOSIGNAL);
      open = sent > 0;
      if (open) budget -= sent;
    }
    close(fd);
  }
  return connections;
}

// "<id>.localhost:PORT", the host a deploy reply's url names.
std::string siteHost(const std::string& replyBody) {
  std::string url = nlohmann::json::parse(replyBody)["url"];
  return url.substr(7, url.size() - 8);  // between "http://" and the final "/"
}

TEST(FaultDevServiceE2E, MalformedAndOversizedRequestsGetJsonErrors) {
  DevServer server;
  const std::string tooLarge = "request body too large (at most 33983616 bytes)";
  const std::string dotSegments = "\" must not contain \".\" or \"..\" segments";
  struct Case {
    std::string name;
    std::string request;
    int status;
    std::string error;  // the whole "error" text, or its start when it ends in "..."
  };
  const Case cases[] = {
      {"garbage request line", "GARBAGE\r\n\r\n", 400, "bad request"},
      {"a byte over the cap", post("/api/v1/deploy", server.apiKey, std::string(33983617, 'a')),
       413, tooLarge},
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
    RawReply reply = parse(rawExchange(portOf(server.host), c.request));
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
  RawReply list = parse(rawExchange(portOf(server.host),
                                    "GET /api/v1/instances HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Connection: close\r\nAuthorization: Bearer " +
                                        server.apiKey + "\r\n\r\n"));
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(list.body, "[]");
}

// Each "<" goes out as \u003c, six bytes: 3 MiB of them, well inside the
// client's 5 MiB, make a body of 18 MiB that the server must take.
TEST(FaultDevServiceE2E, ADeployOfEscapedCharactersIsTaken) {
  DevServer server;
  Cli cli;
  const std::string content(3 << 20, '<');
  cli.home.write("site/index.html", content);
  cli.env["PLOVEX_KEY"] = server.apiKey;
  auto deployed = cli.run({"deploy", "--host", server.host, cli.home / "site"});
  ASSERT_EQ(deployed.status, 0) << deployed.err;
  std::string shortId = e2e::deployedShortId(deployed);
  ASSERT_FALSE(shortId.empty()) << deployed.out;
  RawReply served = parse(rawExchange(portOf(server.host), get("/", shortId + ".localhost")));
  EXPECT_EQ(served.status, 200);
  EXPECT_TRUE(served.body == content) << served.body.size() << " bytes served";
}

// Four connections streaming header lines that never end: each is cut off
// at the head limit (and comes back), others are answered meanwhile, and
// the server's resident memory stays small throughout. Bounded by the bytes
// each flooder may send, not by time.
TEST(FaultDevServiceE2E, HeaderFloodStaysBounded) {
  DevServer server;
  const int port = portOf(server.host);
  const int pid = devServerPid();
  ASSERT_GT(pid, 0);
  ASSERT_GT(statusKiB(pid, "VmHWM"), 0);

  constexpr int kFlooders = 4;
  constexpr long kBudget = 32L << 20;  // four times this is well over the memory bound
  std::vector<int> connections(kFlooders, 0);
  std::vector<std::thread> flooders;
  for (int i = 0; i < kFlooders; ++i) {
    flooders.emplace_back([&, i] { connections[i] = floodHeaders(port, kBudget); });
  }
  const std::string me =
      "GET /api/v1/me HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
      "Authorization: Bearer " +
      server.apiKey + "\r\n\r\n";
  int answered = 0;
  for (int i = 0; i < 20; ++i) answered += parse(rawExchange(port, me)).status == 200;
  for (auto& flooder : flooders) flooder.join();

  EXPECT_EQ(answered, 20);
  for (int made : connections) EXPECT_GT(made, 1);  // cut off, not kept reading
  long peak = statusKiB(pid, "VmHWM");
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, e2e::smallRunPeakKiB);
  EXPECT_EQ(parse(rawExchange(port, me)).status, 200);
}

TEST(FaultDevServiceE2E, SitePathsNeverReachLocalFiles) {
  DevServer server;
  RawReply deployed = parse(rawExchange(
      portOf(server.host), post("/api/v1/deploy", server.apiKey, deployBody("index.html"))));
  ASSERT_EQ(deployed.status, 200) << deployed.body;
  std::string site = siteHost(deployed.body);

  const std::string targets[] = {
      "/../../etc/passwd",
      "/../../../../../../etc/passwd",
      "/%2e%2e/%2e%2e/etc/passwd",
      "/..%2f..%2f..%2fetc%2fpasswd",
      "/index.html/../../../etc/passwd",
  };
  for (const std::string& target : targets) {
    for (const std::string& host : {site, std::string("127.0.0.1")}) {
      SCOPED_TRACE(host + target);
      RawReply reply = parse(rawExchange(portOf(server.host), get(target, host)));
      EXPECT_TRUE(reply.status == 400 || reply.status == 404) << reply.status;
      EXPECT_EQ(reply.body.find("root:"), std::string::npos) << reply.body;
    }
  }
  EXPECT_EQ(parse(rawExchange(portOf(server.host), get("/", site))).body, "x");
}

TEST(FaultDevServiceE2E, ConcurrentDeploysAllCount) {
  DevServer server;
  Cli cli;
  cli.home.write("site/index.html", "<p>0</p>");
  cli.env["PLOVEX_KEY"] = server.apiKey;
  auto first = cli.run({"deploy", "--host", server.host, cli.home / "site"});
  ASSERT_EQ(first.status, 0) << first.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(first.out, m, std::regex("http://([0-9a-f]+)\\.localhost:")));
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
      EXPECT_NE(run.out.find("http://" + site + ".localhost:"), std::string::npos) << run.out;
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

// Memory stays bounded: many ranges of a file get the file once, and the
// stored files stop at --max-storage until a delete frees them.
TEST(FaultDevServiceE2E, RangesAndStorageStayBounded) {
  DevServer server({"--max-storage", "2K"});
  const int port = portOf(server.host);
  const std::string content(1500, 'r');
  RawReply first =
      parse(rawExchange(port, post("/api/v1/deploy", server.apiKey, deployBody("f.txt", content))));
  ASSERT_EQ(first.status, 200) << first.body;
  std::string site = siteHost(first.body);

  std::string ranges = "Range: bytes=0-1499";
  for (int i = 0; i < 200; ++i) ranges += ",0-1499";
  std::string reply = rawExchange(port, get("/f.txt", site, ranges + "\r\n"));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply.substr(0, 200);
  EXPECT_EQ(parse(reply).body, content);
  EXPECT_LT(reply.size(), content.size() + 1024);

  RawReply full =
      parse(rawExchange(port, post("/api/v1/deploy", server.apiKey, deployBody("g.txt", content))));
  EXPECT_EQ(full.status, 507);
  EXPECT_EQ(nlohmann::json::parse(full.body, nullptr, false).value("error", ""),
            "not enough storage on this server: the deploy needs 1505 bytes, 543 of 2048 bytes "
            "are free (see --max-storage)");

  std::string id = site.substr(0, site.find('.'));
  std::string removal = "DELETE /api/v1/instances/" + id +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Authorization: Bearer " +
                        server.apiKey + "\r\n\r\n";
  EXPECT_EQ(parse(rawExchange(port, removal)).status, 204);
  RawReply again =
      parse(rawExchange(port, post("/api/v1/deploy", server.apiKey, deployBody("g.txt", content))));
  EXPECT_EQ(again.status, 200) << again.body;
}

}  // namespace
