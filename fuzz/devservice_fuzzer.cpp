// The dev service's routes driven in-process, as the HTTP server hands them
// requests: a short session of requests with fuzzed method, target, Host,
// Authorization, Range, Origin and Content-Type headers and body against one
// fresh state. Secrets
// that earlier replies handed out ($TOKEN, $CLAIM, $DEVICE, $USERCODE, $CODE,
// $ID, $SHORT) are filled into later requests, so that the fuzzer reaches
// the routes behind them.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/url_query.h"
#include "fuzz_check.h"
#include "http_types.h"
#include "router.h"
#include "service_context.h"
#include "sign_in.h"
#include "site_store.h"
#include "url_text.h"

namespace {

// The session's clock starts here and not at the system time, so the times it reports depend on
// the input alone.
constexpr int64_t kStartSeconds = 1797374647;  // 2026-12-15T22:44:07Z
// Bounds the work for one input, however long it is.
constexpr size_t kMaxRequests = 16;
constexpr const char* kMethods[] = {"GET", "POST", "PATCH", "DELETE", "PUT", "OPTIONS"};

using Secrets = std::map<std::string, std::string>;

// Continues the search behind the inserted value, so a value that contains its own placeholder is
// not expanded again without end. A placeholder whose secret is not known yet stays in the text as
// it is.
std::string substitute(std::string text, const Secrets& secrets) {
  for (const auto& [name, value] : secrets) {
    for (size_t at = 0; (at = text.find(name, at)) != std::string::npos; at += value.size()) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

// Collects secrets from any depth of a reply, going into arrays and nested objects. A later value
// replaces an earlier one under the same placeholder, so requests use the most recent.
void remember(const json::Value& value, Secrets& secrets) {
  static const std::map<std::string_view, std::string> names = {{"access_token", "$TOKEN"},
                                                                {"claim_token", "$CLAIM"},
                                                                {"device_code", "$DEVICE"},
                                                                {"user_code", "$USERCODE"},
                                                                {"instance_id", "$ID"}};
  if (value.kind() == json::Kind::Array) {
    for (const json::Value& item : value.items()) remember(item, secrets);
    return;
  }
  if (value.kind() != json::Kind::Object) return;
  for (const json::Member& member : value.members()) {
    if (member.value.kind() == json::Kind::String) {
      if (auto name = names.find(member.key); name != names.end()) {
        secrets[name->second] = member.value.text();
        // The first eight characters of the id serve as the site's host label: an id starting
        // "0123456789" gives "01234567", used below as "01234567.localhost".
        if (member.key == "instance_id") secrets["$SHORT"] = member.value.text().substr(0, 8);
      }
    } else {
      remember(member.value, secrets);
    }
  }
}

// What the HTTP server's translation does; nothing where it answers 400.
std::optional<devservice::Request> translate(std::string method, std::string host,
                                             std::string_view target,
                                             std::optional<std::string> authorization,
                                             std::string range, std::string body,
                                             std::optional<std::string> origin,
                                             std::optional<std::string> contentType) {
  devservice::Request request;
  request.origin = std::move(origin);
  request.contentType = std::move(contentType);
  request.method = std::move(method);
  request.host = std::move(host);
  request.range = std::move(range);
  // Without a "?" find gives npos and substr takes the whole target, so "/a" and "/a?b=1" both
  // have the raw path "/a".
  request.rawPath = std::string(target.substr(0, target.find('?')));
  auto segments = devservice::splitPath(request.rawPath);
  if (!segments) return std::nullopt;
  request.segments = std::move(*segments);
  if (size_t question = target.find('?'); question != std::string_view::npos) {
    auto query = devservice::parseForm(target.substr(question + 1));
    if (!query) return std::nullopt;
    request.query = std::move(*query);
  }
  // Keeps a missing header apart from an empty one, since the authorization text is "" in both
  // cases.
  request.hasAuthorization = authorization.has_value();
  request.authorization = authorization.value_or("");
  request.body = std::move(body);
  return request;
}

void checkReply(const devservice::Reply& reply) {
  FUZZ_CHECK(reply.status >= 200 && reply.status <= 599);
  // Replies with 204 or a redirect status must carry neither a body nor a content type.
  if (reply.status == 204 || (reply.status >= 300 && reply.status < 400)) {
    FUZZ_CHECK(reply.contentType.empty() && reply.body.empty());
  }
  if (reply.status >= 300 && reply.status < 400) {
    bool located = false;
    for (const auto& [name, value] : reply.headers) located = located || name == "Location";
    FUZZ_CHECK(located);
  }
  if (reply.contentType == devservice::jsonType) {
    // Every JSON reply is one document; every refusal says why in "error".
    auto value = json::parse(reply.body);
    FUZZ_CHECK(value);
    if (reply.status >= 400) {
      std::string error;
      // Decoding has to succeed as well, so a refusal whose "error" is not a string fails here,
      // and one with an empty text fails on the next line.
      FUZZ_CHECK(json::decodeObject(*value, {json::text("error", error)}));
      FUZZ_CHECK(!error.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The order of the Consume calls below decides what an input means. Adding, removing or moving
  // one gives saved inputs a different meaning.
  FuzzedDataProvider input(data, size);
  int64_t seconds = kStartSeconds;
  // Holds a reference to seconds, so sign-in and site store both see the time that the loop moves
  // forward. The variable is declared before them and therefore outlives them.
  auto clock = [&seconds] { return devservice::TimePoint(std::chrono::seconds(seconds)); };
  devservice::SignInOptions options;
  // The first account's key is repeated in the Authorization choice below; change both together,
  // or that choice no longer matches an account.
  options.accounts = {{"dev@plovex.test", "correct horse", "key-primary-0123"},
                      {"other@plovex.test", "other pw", "key-other-4567"}};
  options.clock = clock;
  devservice::SignIn signIn(options);
  // A small cap, so that the fuzzer reaches the refusal of a full store.
  // With or without a build time, so that deployments also pass through
  // building before they go live.
  std::chrono::seconds buildTime(input.ConsumeBool() ? 100 : 0);
  devservice::SiteStore sites(devservice::SiteStoreOptions{4096, clock, buildTime});
  devservice::ServiceContext context{signIn, sites, "http://127.0.0.1:8080", 8080,
                                     input.ConsumeBool()};
  Secrets secrets;

  // A request that translate turns down also counts towards the limit. An input with no bytes left
  // ends the session early.
  for (size_t n = 0; n < kMaxRequests && input.remaining_bytes() > 0; ++n) {
    std::string method = kMethods[input.ConsumeIntegralInRange<size_t>(0, std::size(kMethods) - 1)];
    std::optional<std::string> authorization;
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        break;
      case 1:
        authorization = "Bearer key-primary-0123";
        break;
      case 2:
        // Filled in further down, once a reply has handed out an access token; until then the
        // literal "$TOKEN" is sent.
        authorization = "Bearer $TOKEN";
        break;
      default:
        authorization = input.ConsumeRandomLengthString(128);
    }
    // Time moves by 0 to 4194240 seconds, about 48 days, and does not go back. The smallest step
    // of 64 stays below the build time of 100, and two of them, 128, exceed it, so both sides can
    // be reached.
    seconds += input.ConsumeIntegral<uint16_t>() * int64_t{64};
    // The service's own address, a site's host name, or anything.
    std::string host;
    switch (input.ConsumeIntegralInRange(0, 2)) {
      case 0:
        host = "127.0.0.1";
        break;
      case 1:
        // Before the first instance id is known this remains "$SHORT.localhost", just another
        // unknown host name.
        host = substitute("$SHORT.localhost", secrets);
        break;
      default:
        host = input.ConsumeRandomLengthString(64);
    }
    std::string range = input.ConsumeBool() ? input.ConsumeRandomLengthString(64) : "";
    std::string target = substitute(input.ConsumeRandomLengthString(512), secrets);
    // The length limits apply before the placeholders are filled in, so the final text can be
    // longer than 2048.
    std::string body = substitute(input.ConsumeRandomLengthString(2048), secrets);
    if (authorization) authorization = substitute(*authorization, secrets);
    // Mostly what the client sends (JSON, no Origin), so that the routes
    // behind the checks are reached.
    std::optional<std::string> contentType = "application/json";
    // Two of the four cases keep the default. When the input has run out the provider gives the
    // lowest value, 0, which keeps it too.
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1:
        break;
      case 2:
        contentType.reset();
        break;
      default:
        contentType = input.ConsumeRandomLengthString(64);
    }
    std::optional<std::string> origin;
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
      case 1:
        break;
      case 2:
        // The same text as the base address given to the context above, so this stands for a
        // request from the service's own pages.
        origin = "http://127.0.0.1:8080";
        break;
      default:
        origin = input.ConsumeRandomLengthString(64);
    }

    auto request = translate(method, host, target, authorization, range, body, origin, contentType);
    // Nothing reaches the router for such a target, but the clock has already moved.
    if (!request) continue;
    devservice::Reply reply = devservice::route(context, *request);
    checkReply(reply);

    if (reply.contentType == devservice::jsonType) {
      // Runs after checkReply, so secrets are taken from replies that have passed the checks; the
      // next round can then send them.
      if (auto value = json::parse(reply.body)) remember(*value, secrets);
    }
    for (const auto& [name, value] : reply.headers) {
      if (name != "Location") continue;
      size_t question = value.find('?');
      if (question == std::string::npos) continue;
      // The code arrives in the query of a redirect and not in a JSON body, so remember cannot
      // find it.
      if (auto code = base::queryValue(value.substr(question + 1), "code"))
        secrets["$CODE"] = *code;
    }
  }
  return 0;
}
