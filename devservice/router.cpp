/*
 * Chooses the handler for a request in steps: the host first, then the path, then the method. The
 * server's own names lead to the API and the sign-in pages, a one-label host under .localhost
 * leads to a deployed site, and other hosts get a 404. Inside the API each level passes on the
 * path segments that remain after its own. Paths are matched before methods, so that a known path
 * with a wrong method gets a 405 naming the allowed ones.
 */
#include "router.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api_guard.h"
#include "api_handlers.h"
#include "auth_handlers.h"
#include "pages.h"
#include "replies.h"
#include "site_handler.h"

namespace devservice {

namespace {

using Segments = std::vector<std::string>;

Reply notFound() { return errorReply(404, "not found"); }

// Without a primary account the page still appears, with an empty e-mail.
Reply home(const ServiceContext& context) {
  auto account = context.signIn.primaryAccount();
  return htmlReply(200, homePage(context.publicBase, account ? account->email : ""));
}

constexpr std::string_view sitesDomain = ".localhost";

// The site a Host names: "<label>.localhost" with one label; nothing for any
// other host.
std::optional<std::string_view> siteLabel(std::string_view host) {
  // A host of just ".localhost" has no label and is turned away by the "<=". "1a2b3c4d.localhost"
  // gives "1a2b3c4d", while "a.b.localhost" is refused below for its dot. The comparison is exact
  // because Request::host is already lower-cased.
  if (host.size() <= sitesDomain.size() ||
      host.substr(host.size() - sitesDomain.size()) != sitesDomain) {
    return std::nullopt;
  }
  std::string_view label = host.substr(0, host.size() - sitesDomain.size());
  if (label.find('.') != std::string_view::npos) return std::nullopt;
  // This is a view into the request's host, valid no longer than that string.
  return label;
}

// `rest` holds the segments after "instances": none for the collection, one for a single instance,
// then "deployments", and then a deployment's id and "logs".
Reply routeInstances(const ServiceContext& context, const Request& request, const Segments& rest) {
  const std::string& method = request.method;
  if (rest.empty()) {
    if (method == "GET") return handleListInstances(context, request);
    if (method == "POST") return handleCreateInstance(context, request);
    return methodNotAllowed("GET, POST");
  }
  const std::string& identifier = rest[0];
  if (rest.size() == 1) {
    if (method == "GET") return handleGetInstance(context, request, identifier);
    if (method == "PATCH") return handleRenameInstance(context, request, identifier);
    if (method == "DELETE") return handleDeleteInstance(context, request, identifier);
    return methodNotAllowed("GET, PATCH, DELETE");
  }
  if (rest[1] != "deployments") return notFound();
  if (rest.size() == 2) {
    if (method == "GET") return handleListDeployments(context, request, identifier);
    return methodNotAllowed("GET");
  }
  // The size test comes first, so rest[3] is read only when it exists. A path that stops at the
  // deployment's id has three segments and falls through to the 404.
  if (rest.size() == 4 && rest[3] == "logs") {
    if (method == "GET") return handleDeploymentLogs(context, request, identifier, rest[2]);
    return methodNotAllowed("GET");
  }
  return notFound();
}

Reply routeApi(const ServiceContext& context, const Request& request, const Segments& rest) {
  const std::string& method = request.method;
  // For paths with a single method: runs the handler when the method fits, otherwise answers 405
  // with that method in the Allow header.
  auto only = [&](const char* allowed, Reply (*handler)(const ServiceContext&, const Request&)) {
    return method == allowed ? handler(context, request) : methodNotAllowed(allowed);
  };
  if (rest.empty()) return notFound();
  if (rest[0] == "instances")
    return routeInstances(context, request, Segments(rest.begin() + 1, rest.end()));
  // The exact size matters: "deploy/x" must not reach handleDeploy and ends as a 404.
  if (rest.size() == 1) {
    if (rest[0] == "deploy") return only("POST", handleDeploy);
    if (rest[0] == "claim") return only("POST", handleClaim);
    if (rest[0] == "me") return only("GET", handleMe);
  }
  if (rest.size() == 2 && rest[0] == "auth") {
    if (rest[1] == "token") return only("POST", handleToken);
    if (rest[1] == "device") return only("POST", handleDeviceAuthorization);
  }
  return notFound();
}

// A sign-in page shares one path between showing the form (GET) and taking its answer (POST).
Reply routePage(const ServiceContext& context, const Request& request,
                Reply (*onGet)(const ServiceContext&, const Request&),
                Reply (*onPost)(const ServiceContext&, const Request&)) {
  if (request.method == "GET") return onGet(context, request);
  if (request.method == "POST") return onPost(context, request);
  return methodNotAllowed("GET, POST");
}

// The API and the sign-in pages, on the server's own address.
Reply routeService(const ServiceContext& context, const Request& request) {
  const Segments& segments = request.segments;
  if (segments.empty()) return notFound();
  const std::string& first = segments[0];
  if (segments.size() == 1) {
    // The path "/" arrives as one empty segment, not as an empty list, and stands for the home
    // page.
    if (first.empty()) {
      return request.method == "GET" ? home(context) : methodNotAllowed("GET");
    }
    if (first == "authorize") {
      return routePage(context, request, handleAuthorizePage, handleAuthorizeAnswer);
    }
    if (first == "device") return routePage(context, request, handleDevicePage, handleDeviceAnswer);
  }
  if (first == "api") {
    // The guard runs before the rest of the path is looked at, so its refusal takes precedence
    // over a 404 or 405 and covers paths under /api that do not exist. A new API route belongs
    // below this line.
    if (auto refusal = apiRequestRefusal(context, request)) return *refusal;
    if (segments.size() >= 2 && segments[1] == "v1") {
      // The size check above keeps begin() + 2 within the list; for "/api/v1" alone the remainder
      // is empty and routeApi answers 404.
      return routeApi(context, request, Segments(segments.begin() + 2, segments.end()));
    }
  }
  return notFound();
}

}  // namespace

// Each site has an origin of its own, chosen by the Host header, so that a
// deployed page can neither read the API's replies nor drive its pages.
Reply route(const ServiceContext& context, const Request& request) {
  const std::string& host = request.host;
  // A request without a Host header is treated as meant for the service. Plain "localhost" has no
  // label before it, so it cannot be taken for a site.
  if (host.empty() || host == "127.0.0.1" || host == "localhost") {
    return routeService(context, request);
  }
  if (auto label = siteLabel(host)) {
    // Sites are static files, so GET is enough; HEAD requests arrive here as GET too.
    return request.method == "GET" ? handleSite(context, request, *label) : methodNotAllowed("GET");
  }
  return errorReply(404, "no site or service at this host name");
}

}  // namespace devservice
