#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace devservice {

// plovex-dev-server's command line.
struct Options {
  int port = 0;
  std::string email = "dev@plovex.test";
  std::optional<std::string> password;  // none: drawn at start
  std::optional<std::string> apiKey;    // none: drawn at start
  bool autoApprove = false;
  uint64_t maxStorageBytes = uint64_t{256} * 1024 * 1024;
  int64_t deviceInterval = 5;
  int64_t deviceExpires = 600;
  int64_t buildTimeSeconds = 0;
  bool quiet = false;
  bool help = false;
};

// Flags as "--name value" or "--name=value"; the message for a bad one.
tl::expected<Options, std::string> parseOptions(const std::vector<std::string>& args);

std::string usageText();

}  // namespace devservice
