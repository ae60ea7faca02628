#include "platform/curl_reply.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/http_text.h"

namespace platform {
namespace {

size_t bodyLimit(const Exchange& exchange) {
  return exchange.status >= 400 ? exchange.maxErrorBody : exchange.maxBody;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  size_t limit = bodyLimit(*exchange);
  size_t room = limit > exchange->body.size() ? limit - exchange->body.size() : 0;
  if (length <= room) {
    exchange->body.append(data, length);
    return length;
  }
  // Taking less than offered makes libcurl stop the transfer: a huge reply
  // costs no more than the cap.
  exchange->body.append(data, room);
  exchange->truncated = true;
  return room;
}

// The code on a status line such as "HTTP/1.1 200 OK"; 0 when it has none.
long statusOf(std::string_view line) {
  size_t space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (char c : line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// The trimmed value of a header line whose name (with its colon, in lower
// case) is `name`, matched without regard to case.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name) {
  if (line.size() < name.size() || !equalsIgnoreCase(line.substr(0, name.size()), name)) {
    return std::nullopt;
  }
  return trimSpace(line.substr(name.size()));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim reply's headers are forgotten.
    exchange->status = statusOf(line);
    exchange->finalHeaders = false;
    exchange->location.reset();
  } else if (trimSpace(line).empty()) {
    if (exchange->status >= 200) exchange->finalHeaders = true;
  } else if (!exchange->finalHeaders) {
    if (auto value = headerValue(line, "location:"); value && !exchange->location) {
      // An empty Location redirects nowhere: the reply is returned as it is.
      if (!value->empty()) exchange->location = std::string(*value);
    } else if (auto declared = headerValue(line, "content-length:"); declared) {
      // Room for the whole body at once rather than growing it by copies; the
      // cap keeps a false length from costing more than the body could.
      size_t declaredLength = 0;
      auto [end, ec] =
          std::from_chars(declared->data(), declared->data() + declared->size(), declaredLength);
      if (ec == std::errc() && end == declared->data() + declared->size()) {
        exchange->body.reserve(std::min(declaredLength, bodyLimit(*exchange)));
      }
    }
  }
  return length;
}

}  // namespace

void captureReply(CurlOptions& options, Exchange& exchange) {
  options.set(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(onBody));
  options.set(CURLOPT_WRITEDATA, static_cast<void*>(&exchange));
  options.set(CURLOPT_HEADERFUNCTION, static_cast<curl_write_callback>(onHeader));
  options.set(CURLOPT_HEADERDATA, static_cast<void*>(&exchange));
}

}  // namespace platform
