#include "platform/curl_reply.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/http_text.h"
#include "platform/prefault.h"
#include "platform/redirect_policy.h"

namespace platform {
namespace {

constexpr long receiveBufferBytes = 128 << 10;
constexpr size_t prefaultWindow = 1 << 20;

size_t bodyLimit(const Exchange& exchange) {
  return exchange.status >= 400 ? exchange.maxErrorBody : exchange.maxBody;
}

// A long body's buffer is faulted in ahead of the copies into it, a window
// at a time, rather than a page at a time by each copy.
void faultInAhead(Exchange& exchange, size_t length) {
  std::string& body = exchange.body;
  const char* start = body.data();
  const char* needed = start + body.size() + length;
  const char* reserved = start + body.capacity();
  if (exchange.faultedEnd >= needed && exchange.faultedEnd <= reserved) return;
  const char* from = std::max(exchange.faultedEnd, start + body.size());
  if (from < start || from > reserved) from = start + body.size();
  size_t window = std::min(static_cast<size_t>(reserved - from),
                           std::max(prefaultWindow, static_cast<size_t>(needed - from)));
  prefault(const_cast<char*>(from), window);
  exchange.faultedEnd = from + window;
}

// Whether this reply's body goes to the sink: a final reply below 400 that
// is not a redirect to be followed. Known once the headers are in.
bool streams(const Exchange& exchange) {
  return exchange.sink != nullptr && exchange.status < 400 &&
         !(isRedirect(exchange.status) && exchange.location);
}

void keep(Exchange& exchange, std::string_view data) {
  if (streams(exchange)) {
    exchange.streamed = true;
    if (!data.empty()) (*exchange.sink)(data);
    return;
  }
  faultInAhead(exchange, data.size());
  exchange.body.append(data);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  size_t length = size * count;
  size_t limit = bodyLimit(*exchange);
  size_t room = limit > exchange->bodyBytes ? limit - exchange->bodyBytes : 0;
  size_t taken = std::min(length, room);
  exchange->bodyBytes += taken;
  keep(*exchange, std::string_view(data, taken));
  if (taken == length) return length;
  // Taking less than offered makes libcurl stop the transfer: a huge reply
  // costs no more than the cap.
  exchange->truncated = true;
  return taken;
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
      if (ec == std::errc() && end == declared->data() + declared->size() && !streams(*exchange)) {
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
  // A long reply in reads of 128 KiB: libcurl's default of 16 KiB costs a
  // read and two polls for every 16 KiB, several times the time of the copy.
  options.set(CURLOPT_BUFFERSIZE, receiveBufferBytes);
}

}  // namespace platform
