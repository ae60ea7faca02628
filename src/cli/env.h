#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text_io.h"
#include "cli/text_output.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"

namespace cli {

// Everything a command touches outside itself. main() fills it with the real
// process streams, environment and transport; tests pass their own.
struct Env {
  base::Input& in;
  // Every human-readable result goes through these (see text_output.h).
  TextOutput out;
  TextOutput err;
  std::function<std::optional<std::string>(std::string_view)> getenv;
  std::function<base::Result<std::string>()> homeDir;
  // The transport is fetched only when a request is made, so commands that
  // make none never load the HTTP library.
  std::function<platform::HttpTransport&()> http;
  // Starts the user's browser on a URL without waiting for it.
  std::function<base::Result<void>(const std::string& url)> openBrowser;
  platform::Clock& clock;
  std::function<base::Result<std::string>(size_t count)> randomBytes;
  // While the returned guard lives, what the user types is not echoed (null
  // or inactive when the input is not a terminal).
  std::function<std::unique_ptr<platform::EchoOff>()> hideTyping;
  // Whether standard input and standard error are terminals, that is, a
  // person is there to answer a question.
  bool stdinIsTerminal;
  bool stderrIsTerminal;
  // Set by a command as it sends a credential: what to tell the user when
  // the service refuses it. Empty: nothing to add.
  std::string refusedCredentialHint;
  // Whether `out` is a terminal: build logs keep their colours only then.
  bool outIsTerminal = false;
  // For a long wait: while the returned object lives, Ctrl-C is noted rather
  // than ending the process. Unset: Ctrl-C keeps its usual course.
  std::function<std::unique_ptr<platform::Interruption>()> catchInterrupt = nullptr;
};

}  // namespace cli
