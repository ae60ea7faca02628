/*
 * Screens an API request by its Origin first and by its body's declared type second, and answers
 * with the first refusal that applies. An empty optional means that neither check objects. The
 * account is not looked at and the body is not parsed.
 */
#include "api_guard.h"

#include <string>
#include <string_view>

#include "replies.h"

namespace devservice {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// "application/json", with any parameters such as "; charset=utf-8".
bool isJsonType(std::string_view contentType) {
  // Without a ';' find gives npos and substr keeps the whole text. " Application/JSON ;
  // charset=utf-8" is cut at the ';', trimmed and compared without regard to case, so it passes.
  return equalsIgnoringCase(trimmed(contentType.substr(0, contentType.find(';'))),
                            "application/json");
}

// The service answers on both loopback names, so its pages may have been
// opened under either.
bool isOwnOrigin(const ServiceContext& context, std::string_view origin) {
  return origin == context.publicBase ||
         origin == "http://localhost:" + std::to_string(context.port);
}

}  // namespace

std::optional<Reply> apiRequestRefusal(const ServiceContext& context, const Request& request) {
  // A request without an Origin passes, since programs other than browsers usually send none.
  if (request.origin && !isOwnOrigin(context, *request.origin)) {
    return errorReply(403, "cross-origin request refused: Origin \"" + *request.origin +
                               "\" is not this server's (" + context.publicBase + ")");
  }
  // An empty body needs no declared type, so a bare GET or DELETE gets through.
  if (!request.body.empty() && (!request.contentType || !isJsonType(*request.contentType))) {
    std::string declared = request.contentType ? "\"" + *request.contentType + "\"" : "none";
    return errorReply(
        415, "request body must be declared as Content-Type: application/json, got " + declared);
  }
  return std::nullopt;
}

}  // namespace devservice
