#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The longest span a duration text may give: a day.
inline constexpr std::chrono::seconds maxDurationText = std::chrono::hours(24);

// A span written as hours, minutes and seconds, each a number of digits and
// its unit, in that order, each at most once: "30s", "2m", "1m30s", "1h".
// It must be more than zero and at most maxDurationText.
base::Result<std::chrono::seconds> parseDuration(std::string_view text);

// A span the way people read it: "45s", "2m0s", "1h0m0s".
std::string durationText(std::chrono::seconds span);

}  // namespace base
