#include <csignal>
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/process_env.h"
#include "platform/random.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // A closed pipe on stdout must not kill us; failed writes are simply lost.
  std::signal(SIGPIPE, SIG_IGN);
  // Every message reaches the user as soon as it is written, in order, even
  // when stdout and stderr share one pipe: the outputs do not buffer.
  platform::FileInput in(0);
  platform::FileOutput out(1);
  platform::FileOutput err(2);

  cli::Env env{
      in,
      out,
      err,
      platform::getEnv,
      platform::homeDirectory,
      []() -> platform::HttpTransport& { return platform::defaultTransport(); },
      [](const std::string& url) { return platform::openBrowser(platform::getEnv, url); },
      platform::systemClock(),
      platform::secureRandomBytes,
      [] { return std::make_unique<platform::EchoOff>(0); },
      platform::isTerminal(0),
      platform::isTerminal(2),
      "",
  };
  std::vector<std::string> args(argv + 1, argv + argc);
  return static_cast<int>(cli::run(args, env));
}
