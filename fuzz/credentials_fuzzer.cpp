// The credential file reader on any bytes, and the writer's output read back.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode_text.h"
#include "cliauth/credentials.h"
#include "fuzz_check.h"

namespace {

void expectRoundTrip(const cliauth::Credentials& credentials) {
  auto read = cliauth::parseCredentials(cliauth::serializeCredentials(credentials));
  FUZZ_CHECK(read);
  FUZZ_CHECK(read->Host == credentials.Host);
  FUZZ_CHECK(read->Token == credentials.Token);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view document(reinterpret_cast<const char*>(data), size);
  if (auto parsed = cliauth::parseCredentials(document)) {
    // What was read is valid UTF-8, so it must survive being saved again.
    FUZZ_CHECK(base::isValidUtf8(parsed->Host) && base::isValidUtf8(parsed->Token));
    expectRoundTrip(*parsed);
  }

  FuzzedDataProvider input(data, size);
  cliauth::Credentials written;
  written.Host = input.ConsumeRandomLengthString(256);
  written.Token = input.ConsumeRemainingBytesAsString();
  if (base::isValidUtf8(written.Host) && base::isValidUtf8(written.Token)) {
    expectRoundTrip(written);
  }
  return 0;
}
