// The error-body parser with any status and body.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "apiclient/api_error.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  long status = input.ConsumeIntegral<long>();
  std::string body = input.ConsumeRemainingBytesAsString();

  base::Error error = apiclient::parseError(status, body);
  const apiclient::APIError* refusal = apiclient::asAPIError(error);
  FUZZ_CHECK(refusal != nullptr);
  FUZZ_CHECK(refusal->StatusCode == status);
  FUZZ_CHECK(error.message() == "api error " + std::to_string(status) + ": " + refusal->Message);
  // A body is never lost: either its "error" text or the body itself.
  if (!body.empty()) FUZZ_CHECK(!refusal->Message.empty());
  return 0;
}
