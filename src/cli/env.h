#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/http.h"

namespace cli {

// Everything a command touches outside itself. main() fills it with the real
// process streams, environment and transport; tests pass their own.
struct Env {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::function<std::optional<std::string>(std::string_view)> getenv;
  std::function<base::Result<std::string>()> homeDir;
  // The transport is fetched only when a request is made, so commands that
  // make none never load the HTTP library.
  std::function<platform::HttpTransport&()> http;
};

}  // namespace cli
