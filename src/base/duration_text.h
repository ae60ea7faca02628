#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The longest span a duration text may give: a day.
inline constexpr std::chrono::seconds maxDurationText = std::chrono::hours(24);

// Whether a span of nothing is a valid answer: not for a time limit, but
// for a delay that may be none.
enum class ZeroSpan { Refused, Allowed };

// A span written as hours, minutes and seconds, each a number of digits and
// its unit, in that order, each at most once: "30s", "2m", "1m30s", "1h".
// It must be at most maxDurationText, and more than zero unless zero is
// allowed (then "0" alone means zero too).
base::Result<std::chrono::seconds> parseDuration(std::string_view text,
                                                 ZeroSpan zero = ZeroSpan::Refused);

// A span the way people read it: "45s", "2m0s", "1h0m0s".
std::string durationText(std::chrono::seconds span);

}  // namespace base
