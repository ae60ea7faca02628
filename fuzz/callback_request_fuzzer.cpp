// What the sign-in callback server does with the bytes a browser sends: find
// the end of the request head, read the request line, and answer the
// callback's query.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/url_query.h"
#include "cliauth/login.h"
#include "fuzz_check.h"
#include "platform/loopback_server.h"

namespace {

constexpr std::string_view kState = "00112233445566778899aabbccddeeff";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view received(reinterpret_cast<const char*>(data), size);
  size_t length = platform::requestHeadLength(received);
  if (length == std::string_view::npos) return 0;
  FUZZ_CHECK(length <= received.size());
  std::string_view head = received.substr(0, length);
  FUZZ_CHECK(head.ends_with("\n\n") || head.ends_with("\n\r\n"));

  auto request = platform::parseRequestHead(head);
  if (!request) return 0;
  // Each part is a piece of the head's first line.
  std::string_view firstLine = head.substr(0, head.find('\n'));
  for (std::string_view part : {request->method, request->path, request->query}) {
    FUZZ_CHECK(part.empty() || (part.data() >= firstLine.data() &&
                                part.data() + part.size() <= firstLine.data() + firstLine.size()));
    FUZZ_CHECK(part.find_first_of(" \n") == std::string_view::npos);
  }
  FUZZ_CHECK(!request->method.empty());
  FUZZ_CHECK(request->path.starts_with("/"));
  FUZZ_CHECK(request->path.find_first_of("?#") == std::string_view::npos);
  FUZZ_CHECK(request->query.find('#') == std::string_view::npos);

  cliauth::CallbackOutcome outcome = cliauth::handleCallback(request->query, kState);
  bool accepted = outcome.answer.status == 200;
  FUZZ_CHECK(accepted || outcome.answer.status == 400);
  // Only this attempt's state produces a result, which ends the wait.
  bool rightState = base::queryValue(request->query, "state").value_or("") == kState;
  FUZZ_CHECK(outcome.result.has_value() == rightState);
  if (outcome.result) {
    FUZZ_CHECK(accepted == !outcome.result->err.has_value());
    FUZZ_CHECK(accepted == !outcome.result->code.empty());
  } else {
    FUZZ_CHECK(!accepted);
  }
  return 0;
}
