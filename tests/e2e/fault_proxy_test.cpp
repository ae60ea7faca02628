// The built client behind a real proxy (tinyproxy), taken from HTTP_PROXY,
// HTTPS_PROXY and NO_PROXY.
#include <gtest/gtest.h>

#include <memory>

#include "support/fixtures.h"
#include "support/raw_server.h"

namespace {

using e2e::BackgroundProcess;
using e2e::Cli;
using e2e::DevServer;
using testing_support::RawConnection;
using testing_support::RawServer;
using testing_support::unusedPort;

// tinyproxy in the foreground on a free loopback port, stopped by its pid
// with the fixture. It takes no port 0, so a port is picked here and tried
// again when another process took it meanwhile.
class Tinyproxy {
 public:
  // Returns once the proxy accepts connections, so a test can use url() at once; throws after ten
  // failed attempts.
  Tinyproxy() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      port_ = unusedPort();
      // Each attempt logs to its own file, so started() can't take text left by an earlier attempt
      // for a sign of this one.
      log_ = dir_ / ("tinyproxy-" + std::to_string(attempt) + ".log");
      std::string settings = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\n" +
                             "Allow 127.0.0.1\nLogFile \"" + log_ + "\"\nLogLevel Info\n" +
                             "MaxClients 16\nTimeout 60\n";
      std::string config = dir_.write("tinyproxy.conf", settings);
      process_ = std::make_unique<BackgroundProcess>(e2e::ProcessOptions{
          {"/usr/bin/tinyproxy", "-d", "-c", config}, {{"PATH", "/usr/bin:/bin"}}, "", false});
      if (started()) return;
      // Lets go of the failed process before the next attempt starts another with a new port.
      process_.reset();
    }
    throw std::runtime_error("tinyproxy did not start");
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How many requests the proxy logged with this request line start.
  int logged(const std::string& request) const {
    std::string log = testing_support::readWhole(log_);
    int count = 0;
    // The space after the request ends the URL, so a count for ".../api/v1/deploy" leaves out
    // ".../api/v1/deployments". Stepping at by one keeps the search from finding the same match
    // again.
    for (size_t at = 0; (at = log.find("): " + request + " ", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  }

 private:
  bool started() {
    // Polls the log every 20 ms for up to 30 seconds, and gives up sooner if the process has
    // ended.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (testing_support::readWhole(log_).find("Accepting connections") != std::string::npos) {
        return true;
      }
      if (!process_->running()) return false;  // most likely the port was taken
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Declared before process_ and therefore destroyed after it, so the directory with the
  // configuration and log outlasts the process.
  testing_support::TempDir dir_;
  int port_ = 0;
  std::string log_;
  std::unique_ptr<BackgroundProcess> process_;
};

// Picks a port that nothing listens on, so a client that does use this proxy fails to connect.
std::string deadProxy() { return "http://127.0.0.1:" + std::to_string(unusedPort()); }

TEST(FaultProxyE2E, HttpGoesThroughTheProxyUnlessExcepted) {
  DevServer service;
  Tinyproxy proxy;
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    // Whether both deploy and list succeed. A dead proxy that applies must make them fail: falling
    // back to a direct connection would be an error.
    bool works;
    // Whether the live proxy logs each command's request; false covers both a direct connection
    // and a dead proxy.
    bool proxied;
  };
  const Case cases[] = {
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, true, true},
      {"dead HTTP_PROXY", {{"HTTP_PROXY", deadProxy()}}, false, false},
      {"dead HTTP_PROXY with NO_PROXY",
       {{"HTTP_PROXY", deadProxy()}, {"NO_PROXY", "127.0.0.1"}},
       true,
       false},
      {"HTTPS_PROXY is not for http", {{"HTTPS_PROXY", deadProxy()}}, true, false},
  };
  // A client sends a proxy the absolute URL in a plain HTTP request line, so the lines to look for
  // carry scheme and host.
  const std::string deployLine = "POST http://" + service.host + "/api/v1/deploy";
  const std::string listLine = "GET http://" + service.host + "/api/v1/instances";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli;
    cli.home.write("site/index.html", "<p>hi</p>");
    cli.env.insert(c.env.begin(), c.env.end());
    // The proxy and its log are shared by all cases, so only the growth counts: the first case
    // takes deploys from 0 to 1, and the second expects 1 - 1 = 0.
    int deploysBefore = proxy.logged(deployLine);
    int listsBefore = proxy.logged(listLine);

    auto deploy =
        cli.run({"deploy", "--key", service.apiKey, "--host", service.host, cli.home / "site"});
    // Unlike deploy, list is given no key or host here and takes both from the stored sign-in.
    cli.storeCredentials(R"({"host":")" + service.host + R"(","token":")" + service.apiKey +
                         R"("})");
    auto list = cli.run({"list"});

    if (c.works) {
      EXPECT_EQ(deploy.status, 0) << deploy.err;
      EXPECT_NE(deploy.out.find("Deployed! Site live at: http://"), std::string::npos)
          << deploy.out;
      EXPECT_EQ(list.status, 0) << list.err;
      EXPECT_TRUE(list.out.starts_with("ID ")) << list.out;
    } else {
      EXPECT_EQ(deploy.status, 1);
      EXPECT_TRUE(deploy.err.starts_with("Error: request failed: POST \"http://" + service.host +
                                         "/api/v1/deploy\": "))
          << deploy.err;
      EXPECT_EQ(list.status, 1);
      EXPECT_TRUE(
          list.err.starts_with("Error: failed to list instances: http request: GET "
                               "\"http://" +
                               service.host + "/api/v1/instances\": "))
          << list.err;
    }
    EXPECT_FALSE(e2e::mentions(deploy, service.apiKey));
    EXPECT_FALSE(e2e::mentions(list, service.apiKey));
    // An exact count, so a request sent twice through the proxy fails the case too.
    EXPECT_EQ(proxy.logged(deployLine) - deploysBefore, c.proxied ? 1 : 0);
    EXPECT_EQ(proxy.logged(listLine) - listsBefore, c.proxied ? 1 : 0);
  }
}

TEST(FaultProxyE2E, HttpsIsTunnelledThroughTheProxyUnlessExcepted) {
  Tinyproxy proxy;
  // Not a TLS server: it hangs up at once, so every request fails, and it
  // counts who reached it.
  RawServer service("127.0.0.2", [](RawConnection&) {});
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    // Whether the live proxy logs a CONNECT for the service.
    bool tunnelled;
    // Whether a connection arrives at the service, by tunnel or directly. Together with tunnelled
    // it tells the routes apart: true and true is the proxy, false and true is direct, false and
    // false is a dead proxy.
    bool reached;
  };
  const Case cases[] = {
      {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy.url()}}, true, true},
      {"dead HTTPS_PROXY", {{"HTTPS_PROXY", deadProxy()}}, false, false},
      {"dead HTTPS_PROXY with NO_PROXY",
       {{"HTTPS_PROXY", deadProxy()}, {"NO_PROXY", "127.0.0.2"}},
       false,
       true},
      {"HTTP_PROXY is not for https", {{"HTTP_PROXY", deadProxy()}}, false, true},
  };
  // CONNECT names just the host to reach, without scheme or path, because the request itself would
  // travel encrypted inside the tunnel.
  const std::string connectLine = "CONNECT " + service.host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cli cli;
    cli.home.write("site/index.html", "<p>hi</p>");
    cli.env.insert(c.env.begin(), c.env.end());
    int tunnelsBefore = proxy.logged(connectLine);
    // The service also outlives the cases, so its connections are compared before and after, like
    // the log lines.
    int reachedBefore = service.connections();

    const std::string key = "key-e2e-tunnel-0e7b2a95c4";
    auto deploy = cli.run({"deploy", "--key", key, "--host", service.host(), cli.home / "site"});
    EXPECT_FALSE(e2e::mentions(deploy, key));
    // Fails in every case, even when the route is right, so the status says nothing about the
    // proxy; the two counts below do.
    EXPECT_EQ(deploy.status, 1);
    EXPECT_TRUE(deploy.err.starts_with("Error: request failed: POST \"https://" + service.host() +
                                       "/api/v1/deploy\": "))
        << deploy.err;
    EXPECT_EQ(proxy.logged(connectLine) - tunnelsBefore, c.tunnelled ? 1 : 0);
    EXPECT_EQ(service.connections() - reachedBefore, c.reached ? 1 : 0);
  }
}

}  // namespace
