// RFC 3339 parsing and the short time form. A parsed time written back in
// full reads as the same time (so the quick reader of the service's form
// and the general one agree), and the quick writer writes the canonical form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/timestamp.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = base::parseRfc3339(text);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().message().starts_with("parsing time "));
    return 0;
  }
  const base::Timestamp& t = *parsed;
  FUZZ_CHECK(base::shortTime(t).size() == 16);

  int offset = std::abs(t.offsetSeconds);
  std::string full = base::format(
      "%04d-%02d-%02dT%02d:%02d:%02d.%09d%c%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
      t.second, t.nanosecond, t.offsetSeconds < 0 ? '-' : '+', offset / 3600, offset % 3600 / 60);
  auto again = base::parseRfc3339(full);
  FUZZ_CHECK(again);
  FUZZ_CHECK(*again == t);

  // The quick writer of the service's form writes what the general one does.
  char quick[base::utcSecondsBytes];
  if (base::writeUtcSeconds(quick, t)) {
    FUZZ_CHECK(std::string_view(quick, sizeof quick) == base::formatRfc3339(t));
  }
  return 0;
}
