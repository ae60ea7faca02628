#include <malloc.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "cli/app.h"
#include "platform/browser.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/process_env.h"
#include "platform/random.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Memory the program frees stays in its own heap, to be used again: a
  // command that drops one large buffer (a reply read whole, say) and then
  // builds another would otherwise hand the pages back and fault in fresh
  // ones, and a first touch of a page costs far more than the work done on
  // it in a short command.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // A closed pipe on stdout must not kill us: the write fails with EPIPE and
  // the rest of the output is dropped quietly.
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
  env.outIsTerminal = platform::isTerminal(1);
  env.catchInterrupt = [] { return std::make_unique<platform::InterruptCatcher>(); };
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = static_cast<int>(cli::run(args, env));
  // Output that did not arrive (a full disk, say) fails the command, so that
  // a script never takes a lost result for success.
  std::optional<std::string> failed = out.failure();
  if (!failed) failed = err.failure();
  if (failed) {
    err << "Error: writing output: " << *failed << "\n";
    if (status == static_cast<int>(base::ExitStatus::Success)) {
      status = static_cast<int>(base::ExitStatus::Failure);
    }
  }
  return status;
}
