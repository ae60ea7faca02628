#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// A moment as written: the wall-clock fields in the offset the text carried,
// and that offset. Keeping the offset lets times be shown as the service
// wrote them. Default-constructed it is the zero time, 0001-01-01 00:00:00
// UTC. Equality compares the written form, so the same instant written with
// two offsets compares unequal.
struct Timestamp {
  int year = 1;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int nanosecond = 0;
  int offsetSeconds = 0;  // east of UTC

  bool operator==(const Timestamp&) const = default;
};

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; the 'T' and 'Z'
// may be lower case. Digits of the fraction beyond nanoseconds are dropped.
Result<Timestamp> parseRfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" in the timestamp's own
// offset: the fraction only when not zero and without trailing zeros, "Z"
// for a zero offset. A timestamp read from text in that canonical form comes
// back byte for byte.
std::string formatRfc3339(const Timestamp& t);
// The same, appended to `out`.
void appendRfc3339(std::string& out, const Timestamp& t);
// The same written at `out` when it is the form the service writes,
// "YYYY-MM-DDTHH:MM:SSZ" (whole seconds in UTC, every field within its
// digits): true, having written those 20 bytes; false, writing nothing, for
// any other time.
inline constexpr size_t utcSecondsBytes = 20;
bool writeUtcSeconds(char* out, const Timestamp& t);

// "YYYY-MM-DD HH:MM" in the timestamp's own offset; seconds are dropped.
std::string shortTime(const Timestamp& t);
// The same, appended to `out`.
void appendShortTime(std::string& out, const Timestamp& t);

}  // namespace base
