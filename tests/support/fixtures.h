#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace e2e {

// The most memory (in KiB) a run that must stay small may use. Sanitizer
// builds carry shadow memory and a quarantine, so their bound is wider; it
// still catches a client that holds a reply of a gigabyte.
#ifdef PLOVEX_SANITIZED
inline constexpr long smallRunPeakKiB = 512 * 1024;
#else
inline constexpr long smallRunPeakKiB = 64 * 1024;
#endif

// What to put before a program to run it as the unprivileged user 65534 when
// the tests run as root (as CI does), so that permission checks apply; as
// any other user the program runs directly.
inline std::vector<std::string> unprivileged() {
  if (::geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Whether a run wrote `text` anywhere: to check that a secret never shows.
inline bool mentions(const ProcessResult& run, const std::string& text) {
  for (const std::string* stream : {&run.out, &run.err, &run.combined}) {
    if (stream->find(text) != std::string::npos) return true;
  }
  return false;
}

// Runs the built plovex-cli with a temporary HOME and no proxy settings.
struct Cli {
  testing_support::TempDir home;
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};
  // Put before the program, e.g. to run it as another user.
  std::vector<std::string> wrapper;

  Cli() { env["HOME"] = home.path(); }

  ProcessResult run(std::vector<std::string> args, const std::string& input = "",
                    bool combine = false) const {
    args.insert(args.begin(), PLOVEX_CLI_PATH);
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    return runProcess(ProcessOptions{args, env, input, combine});
  }

  // Owner-only, as a sign-in leaves it.
  void storeCredentials(const std::string& json) const {
    ::chmod(home.write(".config/plovex/credentials.json", json).c_str(), 0600);
  }
};

// plovex-dev-server on a free loopback port, stopped with the fixture.
class DevServer {
 public:
  explicit DevServer(std::vector<std::string> extraArgs = {}) {
    std::vector<std::string> args = {
        PLOVEX_DEV_SERVER_PATH, "--port", "0", "--quiet", "--api-key", apiKey, "--email", email,
        "--password",           password};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<BackgroundProcess>(
        ProcessOptions{args, {{"PATH", "/usr/bin:/bin"}}, "", false});
    auto address = process_->waitForLine("Listening on http://");
    if (!address) throw std::runtime_error("plovex-dev-server did not start");
    host = *address;
  }

  const std::string apiKey = "test-api-key-0123456789";
  const std::string email = "tester@plovex.test";
  const std::string password = "correct horse battery staple";
  std::string host;  // 127.0.0.1:PORT

 private:
  std::unique_ptr<BackgroundProcess> process_;
};

// The example site in the source tree, which the deploy tests send.
inline std::string siteDir() { return std::string(PLOVEX_SOURCE_DIR) + "/examples/site"; }

// The short id in the "http://<id>.localhost:PORT/" address a deploy prints,
// or "" when it printed none.
inline std::string deployedShortId(const ProcessResult& deployed) {
  std::smatch m;
  bool found = std::regex_search(deployed.out, m, std::regex("http://([0-9a-f]{8})\\.localhost:"));
  return found ? m[1].str() : "";
}

// Deploys the example site to `server` as a script signed in with the API
// key does: the key in PLOVEX_KEY (left set for what follows) and --host.
// The deploy must succeed and say where the site lives; `shortId` gets the
// site's id, and `run`, when given, the whole run. Call it inside
// ASSERT_NO_FATAL_FAILURE.
inline void deployWithKey(Cli& cli, const DevServer& server, std::string& shortId,
                          ProcessResult* run = nullptr) {
  cli.env["PLOVEX_KEY"] = server.apiKey;
  ProcessResult deployed = cli.run({"deploy", "--host", server.host, siteDir()});
  if (run != nullptr) *run = deployed;
  ASSERT_EQ(deployed.status, 0) << deployed.err;
  shortId = deployedShortId(deployed);
  ASSERT_FALSE(shortId.empty()) << deployed.out;
}

// A loopback HTTP server in the test process that records every request and
// answers with what the test scripted.
class ScriptedServer {
 public:
  struct Seen {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
  };
  struct Reply {
    Reply(int status, std::string body, std::string contentType = "application/json",
          httplib::Headers headers = {})
        : status(status),
          body(std::move(body)),
          contentType(std::move(contentType)),
          headers(std::move(headers)) {}
    int status;
    std::string body;
    std::string contentType;
    httplib::Headers headers;
  };

  ScriptedServer() {
    server_.set_payload_max_length(64 << 20);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(Seen{req.method, req.path, req.headers, req.body});
      auto scripted = replies_.find(req.path);
      Reply reply =
          scripted != replies_.end() ? scripted->second : Reply(status, body, contentType);
      res.status = reply.status;
      for (const auto& [name, value] : reply.headers) res.set_header(name, value);
      res.set_content(reply.body, reply.contentType);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    server_.Delete(".*", handler);
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ScriptedServer() {
    server_.stop();
    thread_.join();
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  // Requests for `path`, whatever their method, get `reply` instead of the
  // fields below.
  void script(const std::string& path, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.insert_or_assign(path, std::move(reply));
  }

  int status = 200;
  std::string body = "{}";
  std::string contentType = "application/json";
  int port = 0;

 private:
  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::map<std::string, Reply> replies_;
};

// The names of the files a deploy request carried, in the order sent.
inline std::vector<std::string> sentNames(const ScriptedServer::Seen& seen) {
  std::vector<std::string> names;
  const auto body = nlohmann::json::parse(seen.body);
  for (const auto& file : body["files"]) names.push_back(file["name"].get<std::string>());
  return names;
}

}  // namespace e2e
