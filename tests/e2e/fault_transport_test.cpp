// The built client against services that fail on the wire: nobody
// listening, connections cut, replies cut short or endless, redirect loops
// and certificates that must not be trusted.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "support/fixtures.h"
#include "support/raw_server.h"

namespace {

using e2e::Cli;
using e2e::ProcessResult;
using e2e::ScriptedServer;
using testing_support::RawConnection;
using testing_support::RawServer;
using testing_support::unusedPort;

const std::string kToken = "tok-e2e-transport-5f1c9a77d2";

struct Runs {
  ProcessResult deploy;
  ProcessResult list;
};

// A deploy with the token as its key, then a list signed in with the token
// stored for the same host.
Runs deployAndList(const std::string& host) {
  Cli cli;
  cli.home.write("site/a.txt", "hello");
  cli.env["PLOVEX_KEY"] = kToken;
  Runs runs;
  runs.deploy = cli.run({"deploy", "--host", host, cli.home / "site"});
  cli.env.erase("PLOVEX_KEY");
  cli.storeCredentials(R"({"host":")" + host + R"(","token":")" + kToken + R"("})");
  runs.list = cli.run({"list"});
  EXPECT_FALSE(e2e::mentions(runs.deploy, kToken));
  EXPECT_FALSE(e2e::mentions(runs.list, kToken));
  return runs;
}

// A failure line: the prefix, then the transport's own words, then nothing
// more.
void expectFailure(const ProcessResult& result, const std::string& prefix) {
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.starts_with(prefix)) << result.err;
  EXPECT_GT(result.err.size(), prefix.size() + 1) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

std::string deployPrefix(const std::string& stage, const std::string& host) {
  return "Error: " + stage + ": POST \"http://" + host + "/api/v1/deploy\": ";
}

std::string listPrefix(const std::string& host) {
  return "Error: failed to list instances: http request: GET \"http://" + host +
         "/api/v1/instances\": ";
}

TEST(FaultTransportE2E, BrokenConnectionsFailWithTheirStage) {
  const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name;
    std::optional<RawServer::Answer> answer;  // none: nothing listens
    std::string deployStage;                  // "request failed" or "reading response"
  };
  const Case cases[] = {
      {"nothing listens", std::nullopt, "request failed"},
      {"closed without a reply", [](RawConnection& c) { c.readRequest(); }, "request failed"},
      {"reset inside the headers",
       [&](RawConnection& c) {
         c.readRequest();
         c.send(headers);
         c.waitUntilAcknowledged();
         c.reset();
       },
       "request failed"},
      {"reset inside the body",
       [&](RawConnection& c) {
         c.readRequest();
         c.send(headers + "Content-Length: 100\r\n\r\n{\"url\":\"http://x/\",");
         c.waitUntilAcknowledged();
         c.reset();
       },
       "reading response"},
      {"headers that never end",
       [&](RawConnection& c) {
         c.readRequest();
         c.send(headers + "X-Filler: ");
         const std::string chunk(64 * 1024, 'a');
         for (int i = 0; i < (1 << 14) && c.send(chunk); ++i) {
         }
       },
       "request failed"},
      {"closed inside the JSON",
       [&](RawConnection& c) {
         c.readRequest();
         c.send(headers + "Content-Length: 100\r\n\r\n{\"url\":\"http://x/\",");
       },
       "reading response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RawServer> server;
    std::string host = "127.0.0.1:" + std::to_string(unusedPort());
    if (c.answer) host = server.emplace("127.0.0.1", *c.answer).host();

    Runs runs = deployAndList(host);
    expectFailure(runs.deploy, deployPrefix(c.deployStage, host));
    EXPECT_EQ(runs.deploy.out, "Deploying 1 files to " + host + "...\n");
    expectFailure(runs.list, listPrefix(host));
    EXPECT_EQ(runs.list.out, "");
    if (server) {
      EXPECT_EQ(server->connections(), 2);
    }
  }
}

TEST(FaultTransportE2E, RedirectLoopStopsAfterTenRedirects) {
  ScriptedServer server;
  server.script("/api/v1/deploy", {307, "", "text/plain", {{"Location", "/api/v1/deploy"}}});
  server.script("/api/v1/instances", {302, "", "text/plain", {{"Location", "/api/v1/instances"}}});
  Runs runs = deployAndList(server.host());

  expectFailure(runs.deploy, deployPrefix("request failed", server.host()));
  EXPECT_TRUE(runs.deploy.err.ends_with(": stopped after 10 redirects\n")) << runs.deploy.err;
  expectFailure(runs.list, listPrefix(server.host()));
  EXPECT_TRUE(runs.list.err.ends_with(": stopped after 10 redirects\n")) << runs.list.err;

  // The first request and ten redirected ones, each complete.
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 22u);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    bool deploy = i < 11;
    EXPECT_EQ(seen[i].method, deploy ? "POST" : "GET");
    EXPECT_EQ(seen[i].path, deploy ? "/api/v1/deploy" : "/api/v1/instances");
    EXPECT_EQ(seen[i].body, deploy ? R"({"files":[{"name":"a.txt","content":"hello"}]})" : "");
  }
}

// An error reply of 1 GiB: the client keeps the first MiB, then hangs up, so
// the server's writes start failing long before the end.
TEST(FaultTransportE2E, HugeErrorReplyIsCutAtOneMebibyte) {
  constexpr size_t kAnnounced = size_t{1} << 30;
  constexpr size_t kCap = size_t{1} << 20;
  std::mutex mutex;
  std::vector<size_t> sent;  // per connection
  std::optional<RawServer> server;
  server.emplace("127.0.0.1", [&](RawConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(kAnnounced) + "\r\n\r\n");
    const std::string chunk(64 * 1024, 'x');
    size_t total = 0;
    while (total < kAnnounced && c.send(chunk)) total += chunk.size();
    std::lock_guard lock(mutex);
    sent.push_back(total);
  });
  std::string host = server->host();

  Cli cli;
  cli.home.write("site/a.txt", "hello");
  auto deploy = cli.run({"deploy", "--key", kToken, "--host", host, cli.home / "site"});
  cli.storeCredentials(R"({"host":")" + host + R"(","token":")" + kToken + R"("})");
  auto list = cli.run({"list"});
  server.reset();

  // Sizes first: a client without the cap would print up to a GiB.
  auto expectHuge = [](const ProcessResult& run, const std::string& expected) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.size(), expected.size());
    EXPECT_TRUE(run.err == expected) << run.err.substr(0, 200);
  };
  // What was read is capped; what is shown of it is its first 2,048 bytes.
  const std::string shown = std::string(2048, 'x') + "... (" + std::to_string(kCap) + " bytes)\n";
  expectHuge(deploy, "Error: unexpected response: " + shown);
  expectHuge(list, "Error: failed to list instances: " + shown);
  for (const ProcessResult* run : {&deploy, &list}) {
    EXPECT_GT(run->peakRssKiB, 0);
    EXPECT_LT(run->peakRssKiB, e2e::smallRunPeakKiB) << "peak RSS in KiB";
    EXPECT_FALSE(e2e::mentions(*run, kToken));
  }
  // The writes failed once the client had gone, long before the end.
  ASSERT_EQ(sent.size(), 2u);
  for (size_t total : sent) EXPECT_LT(total, kAnnounced / 4);
}

// A self-signed key and certificate for 127.0.0.2 and localhost.
struct SelfSigned {
  testing_support::TempDir dir;
  std::string key = dir / "key.pem";
  std::string cert = dir / "cert.pem";

  SelfSigned() {
    auto made = e2e::runProcess(e2e::ProcessOptions{
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
         "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=127.0.0.2", "-addext", "subjectAltName=IP:127.0.0.2,DNS:localhost"},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path()}},
        "",
        true});
    if (made.status != 0) throw std::runtime_error("openssl failed: " + made.combined);
  }
};

// An https server that records every request it gets to handle.
class TlsServer {
 public:
  TlsServer(const SelfSigned& identity, const std::string& address)
      : server_(identity.cert.c_str(), identity.key.c_str()) {
    auto record = [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      seen_.push_back(request.method + " " + request.path + " " + request.body +
                      request.get_header_value("Authorization"));
      response.set_content(R"({"url":"https://served"})", "application/json");
    };
    server_.Get(".*", record);
    server_.Post(".*", record);
    port_ = server_.bind_to_any_port(address);
    if (!server_.is_valid() || port_ < 0) throw std::runtime_error("cannot serve https");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TlsServer() {
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::SSLServer server_;
  int port_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(FaultTransportE2E, SelfSignedCertificateIsRefused) {
  SelfSigned identity;
  struct Case {
    std::string address;  // where the server listens
    std::string name;     // how the client names it; https either way
  };
  const Case cases[] = {{"127.0.0.2", "127.0.0.2"}, {"127.0.0.1", "LOCALHOST"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsServer server(identity, c.address);
    std::string host = c.name + ":" + std::to_string(server.port());
    Runs runs = deployAndList(host);
    std::string url = "https://" + host;
    expectFailure(runs.deploy, "Error: request failed: POST \"" + url + "/api/v1/deploy\": ");
    expectFailure(runs.list, "Error: failed to list instances: http request: GET \"" + url +
                                 "/api/v1/instances\": ");
    // Refused for the certificate, not for some other trouble on the way.
    EXPECT_NE(runs.deploy.err.find("certificate"), std::string::npos) << runs.deploy.err;
    EXPECT_NE(runs.list.err.find("certificate"), std::string::npos) << runs.list.err;
    EXPECT_EQ(server.seen(), std::vector<std::string>());
  }
}

}  // namespace
