/*
 * Decides, one reply at a time, which request follows a redirect. firstHop turns the caller's
 * request into a Hop, and redirectHop derives the next Hop from the last, so what one redirect
 * drops stays dropped on the later ones. The rules for refusing compare neighbouring hops, while
 * sendsToken compares with the first origin.
 */
#include "platform/redirect_policy.h"

#include <utility>

#include "base/quote.h"
#include "platform/http_failure.h"

namespace platform {
namespace {

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

base::Result<Hop> firstHop(const UrlParser& urls, const HttpRequest& request) {
  auto invalid = [&](std::string_view what) {
    return base::fail(
        httpFailure(HttpFailureStage::InvalidRequest, request.method, request.url, what));
  };
  auto origin = urls.originOf(request.url);
  if (!origin) return invalid(origin.error().message());
  if (!isWebScheme(origin->scheme)) {
    return invalid("unsupported protocol scheme " + base::quote(origin->scheme));
  }
  return Hop{request.method, request.url, std::move(*origin), request.body};
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sendsToken(const Hop& hop, const Origin& first) { return hop.origin == first; }

base::Result<Hop> redirectHop(const UrlParser& urls, const Hop& hop, long status,
                              const std::string& location, int followed) {
  auto refuse = [](const Hop& refused, std::string_view what) {
    return base::fail(httpFailure(HttpFailureStage::Transport, refused.method, refused.url, what));
  };
  auto target = urls.resolve(hop.url, location);
  if (!target) {
    return refuse(hop, "invalid redirect location " + base::quote(location) + ": " +
                           target.error().message());
  }

  // Carrying dropContentType over keeps a 303 followed by a 307 from bringing the Content-Type
  // back after its body is gone.
  Hop next{hop.method, std::move(target->url), std::move(target->origin), hop.body,
           hop.dropContentType};
  bool keepsMethod = status == 307 || status == 308;
  if (!keepsMethod && hop.method != "GET" && hop.method != "HEAD") {
    // As browsers do: the request becomes a GET without its body.
    next.method = "GET";
    next.body.reset();
    next.dropContentType = true;
  }
  // The method is settled before the checks, so a refusal names the request that would have gone
  // out: a POST answered by 302 is reported as a GET. With ten redirects followed, the eleventh is
  // refused here.
  if (followed == maxRedirects) {
    return refuse(next, "stopped after " + std::to_string(maxRedirects) + " redirects");
  }
  if (!isWebScheme(next.origin.scheme)) {
    return refuse(next, "refused redirect to protocol scheme " + base::quote(next.origin.scheme));
  }
  if (hop.origin.scheme == "https" && next.origin.scheme == "http") {
    return refuse(next, "refused redirect from https to http");
  }
  // A change of port alone makes another origin. A POST answered by 303 has lost its body above
  // and passes.
  if (keepsMethod && next.body && next.origin != hop.origin) {
    return refuse(next, "refused to resend the request body to another origin on a " +
                            std::to_string(status) + " redirect");
  }
  return next;
}

}  // namespace platform
