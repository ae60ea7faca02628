/*
 * Formats a time point as UTC text from its calendar fields.
 */
#include "time_text.h"

#include <cstdio>
#include <ctime>

namespace devservice {

std::string rfc3339(TimePoint when) {
  // Floor rounds down even before 1970, so half a second before the epoch gives 23:59:59.
  std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(when));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

}  // namespace devservice
