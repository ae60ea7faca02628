#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace platform {

// The value of an environment variable, or nothing when it is unset.
std::optional<std::string> getEnv(std::string_view name);

// The user's home directory: $HOME when set and not empty, else the
// password database's entry for the current user.
base::Result<std::string> homeDirectory();

}  // namespace platform
