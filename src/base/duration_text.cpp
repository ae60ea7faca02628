/*
 * Turns text such as 1m30s into seconds, in one pass over its number and unit pairs, and seconds
 * back into text.
 */
#include "base/duration_text.h"

namespace base {

base::Result<std::chrono::seconds> parseDuration(std::string_view text, ZeroSpan zero) {
  // A unit's position here is both its index in unitSeconds and its rank in the required order.
  static constexpr std::string_view units = "hms";
  static constexpr long long unitSeconds[] = {3600, 60, 1};
  const std::string bad = "use a form like 30s, 2m or 1m30s";
  if (text.empty()) return base::fail(bad);
  if (zero == ZeroSpan::Allowed && text == "0") return std::chrono::seconds(0);
  long long total = 0;
  size_t nextUnit = 0;  // units must come in order, each once
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    long long value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // More digits than a day holds seconds: too long whatever the unit.
      if (i - start >= 6) return base::fail("longer than " + durationText(maxDurationText));
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    // Refuses a unit without a number ("m") and a number without a unit ("30").
    if (i == start || i == text.size()) return base::fail(bad);
    size_t unit = units.find(text[i]);
    // In "1m30s", m has index 1 and sets nextUnit to 2, so s (2) passes; in "30s1m", s sets it to
    // 3 and m is refused.
    if (unit == std::string_view::npos || unit < nextUnit) return base::fail(bad);
    total += value * unitSeconds[unit];
    nextUnit = unit + 1;
    ++i;
  }
  if (total == 0 && zero == ZeroSpan::Refused) return base::fail("must be more than zero");
  // Parts that are short enough alone can still add up to too much: "24h" gives 86400 and passes,
  // "24h1s" gives 86401 and fails.
  if (total > maxDurationText.count()) {
    return base::fail("longer than " + durationText(maxDurationText));
  }
  return std::chrono::seconds(total);
}

std::string durationText(std::chrono::seconds span) {
  long long s = span.count();
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
  // 3725 seconds: 3725 / 60 is 62, and 62 % 60 leaves 2, so the text is "1h2m5s".
  return std::to_string(s / 3600) + "h" + std::to_string(s / 60 % 60) + "m" +
         std::to_string(s % 60) + "s";
}

}  // namespace base
