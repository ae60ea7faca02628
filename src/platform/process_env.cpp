/*
 * Reads environment variables into owned strings and finds the home directory through them,
 * turning to the password database when $HOME gives nothing.
 */
#include "platform/process_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

std::optional<std::string> getEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

base::Result<std::string> homeDirectory() {
  if (auto home = getEnv("HOME"); home && !home->empty()) return *home;
  std::vector<char> buffer(16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    // The entry's strings lie in buffer, so the path is copied before buffer is destroyed.
    return std::string(found->pw_dir);
  }
  return base::fail("$HOME is not defined");
}

}  // namespace platform
