#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/text_io.h"
#include "cli/app.h"
#include "cli/env.h"
#include "support/temp_dir.h"

namespace testing_support {

// A transport that records requests and answers with a canned reply.
class FakeTransport : public platform::HttpTransport {
 public:
  base::Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    Recorded r{request.method, request.url, request.headers,
               request.body ? std::optional<std::string>(std::string(*request.body)) : std::nullopt,
               request.bearerToken};
    requests.push_back(std::move(r));
    if (!queued.empty()) {
      auto next = queued.front();
      queued.erase(queued.begin());
      return next;
    }
    return reply;
  }

  struct Recorded {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::string bearerToken;
  };
  std::vector<Recorded> requests;
  // Replies handed out in order; once they are used up, `reply` every time.
  std::vector<base::Result<platform::HttpResponse>> queued;
  base::Result<platform::HttpResponse> reply = platform::HttpResponse{200, "{}", false};
};

// A clock that never waits: sleeping and timed waits move its time on at once.
class FakeClock : public platform::Clock {
 public:
  TimePoint now() override { return current; }
  void sleep(Duration duration) override {
    sleeps.push_back(duration);
    current += duration;
  }
  bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
               Duration timeout, const std::function<bool()>& ready) override {
    // Gives other threads a moment to deliver, then lets the time run out.
    if (signal.wait_for(lock, std::chrono::milliseconds(realWaitMs), ready)) return true;
    current += timeout;
    return ready();
  }

  TimePoint current{};
  std::vector<Duration> sleeps;
  int realWaitMs = 0;
};

// A command environment over string streams, a temporary home directory and
// a fake transport.
struct TestEnv {
  base::StringInput in;
  base::StringOutput out;
  base::StringOutput err;
  std::map<std::string, std::string> vars;
  TempDir home;
  FakeTransport transport;
  FakeClock clock;
  std::vector<std::string> openedURLs;
  bool browserWorks = true;
  cli::Env env{in,
               out,
               err,
               [this](std::string_view name) -> std::optional<std::string> {
                 auto it = vars.find(std::string(name));
                 if (it == vars.end()) return std::nullopt;
                 return it->second;
               },
               [this]() -> base::Result<std::string> { return home.path(); },
               [this]() -> platform::HttpTransport& { return transport; },
               [this](const std::string& url) -> base::Result<void> {
                 openedURLs.push_back(url);
                 return browserWorks ? base::Result<void>() : base::fail("no browser here");
               },
               clock,
               [](size_t count) -> base::Result<std::string> { return std::string(count, '\x5a'); },
               [] { return std::unique_ptr<platform::EchoOff>(); },
               false,
               false,
               ""};

  int run(std::vector<std::string> args) { return static_cast<int>(cli::run(args, env)); }
};

}  // namespace testing_support
