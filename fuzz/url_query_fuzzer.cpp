// URL query decoding on any query and key, and escaping read back.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url_query.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string key = input.ConsumeRandomLengthString(64);
  std::string value = input.ConsumeRandomLengthString(256);
  std::string rawQuery = input.ConsumeRemainingBytesAsString();

  (void)base::queryValue(rawQuery, key);
  (void)base::queryValue(rawQuery, "state");
  (void)base::queryValue(rawQuery, "code");

  std::string escapedKey = base::queryEscape(key);
  std::string escapedValue = base::queryEscape(value);
  FUZZ_CHECK(escapedValue.find_first_of("&=;# ") == std::string::npos);
  // An escaped pair is found, also after a pair that is skipped for its ';'
  // and before anything at all.
  auto found = base::queryValue(escapedKey + "=" + escapedValue, key);
  FUZZ_CHECK(found && *found == value);
  found = base::queryValue("x;y=1&" + escapedKey + "=" + escapedValue + "&" + rawQuery, key);
  FUZZ_CHECK(found && *found == value);
  return 0;
}
