#include "platform/stall_limit.h"

#include <charconv>
#include <cstdint>

#include "base/quote.h"

namespace platform {

namespace {

// A year: beyond it a limit means nothing, and seconds stay far from any
// overflow once turned into clock ticks.
constexpr int64_t longestLimit = 365LL * 24 * 60 * 60;

}  // namespace

base::Result<std::chrono::seconds> stallLimitFrom(const std::optional<std::string>& value) {
  if (!value || value->empty()) return defaultStallLimit;
  const std::string& text = *value;
  int64_t seconds = 0;
  bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (!digitsOnly || error != std::errc() || end != text.data() + text.size() ||
      seconds > longestLimit) {
    return base::fail("PLOVEX_TIMEOUT must be a whole number of seconds from 0 (no limit) to " +
                      std::to_string(longestLimit) + ", not " + base::quote(text));
  }
  return std::chrono::seconds(seconds);
}

}  // namespace platform
