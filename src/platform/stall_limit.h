#pragma once

// How long a transfer may move no byte before it is given up.

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"

namespace platform {

inline constexpr std::chrono::seconds defaultStallLimit{60};

// The limit set by PLOVEX_TIMEOUT's `value`: whole seconds, 0 for none;
// unset or empty gives the default. Anything else (a sign, a fraction, a
// unit, a number too large) fails with a message naming the variable and
// the value.
base::Result<std::chrono::seconds> stallLimitFrom(const std::optional<std::string>& value);

}  // namespace platform
