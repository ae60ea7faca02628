/*
 * Answers the JSON API by finding the caller, parsing the body where one is used, calling
 * context.sites and turning the result into a reply. A handler returns at the first step that
 * fails, so later steps can rely on the earlier results. Only handleDeploy goes on without an
 * account; the other handlers stop unless requireAccount yields one. The caller's id goes into the
 * store calls, which leaves the question of ownership to the store. Nothing is kept here between
 * requests.
 */
#include "api_handlers.h"

#include <cstdint>
#include <optional>

#include "replies.h"
#include "wire.h"

namespace devservice {

namespace {

// A deployment number as typed in the path: decimal digits, optionally
// negative; anything else names no deployment.
std::optional<int64_t> parseDeploymentId(const std::string& text) {
  std::string_view digits = text;
  bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  // The largest number of 18 digits, 999999999999999999, fits in int64_t, so the loop below cannot
  // overflow. A number of 19 digits is turned away even where it would fit. A lone "-" is empty by
  // now and is refused too.
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // "-42" gives 4, then 42, and gets its sign at the end. Leading zeros add nothing, so "007"
    // means 7.
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

Reply handleDeploy(const ServiceContext& context, const Request& request) {
  auto caller = bearerAccount(context, request);
  // The result has two layers: an error, or a success that may hold no account. Only the error
  // ends the request; a success without an account goes on as an anonymous deploy.
  if (!caller) return failureReply(caller.error());
  auto parsed = parseDeployRequest(request.body);
  if (!parsed) return failureReply(parsed.error());
  std::optional<int64_t> owner;
  if (*caller) owner = (*caller)->id;
  // The files are moved into the call, so parsed->files must not be used after it. An empty owner
  // tells the store that no account stands behind the deploy.
  auto published =
      context.sites.deploy(owner, parsed->site, std::move(parsed->files), context.port);
  if (!published) return failureReply(published.error());
  return jsonReply(200, deployReplyJson(siteUrl(context.port, published->instance),
                                        published->instance, published->claimToken));
}

Reply handleClaim(const ServiceContext& context, const Request& request) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  // The body is parsed only once the account is known, so a caller without one gets the account
  // failure even if the body is malformed as well.
  auto token = parseClaimRequest(request.body);
  if (!token) return failureReply(token.error());
  auto claimed = context.sites.claim(caller->id, *token);
  if (!claimed) return failureReply(claimed.error());
  return jsonReply(200, claimReplyJson(siteUrl(context.port, *claimed), *claimed));
}

Reply handleMe(const ServiceContext& context, const Request& request) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  return jsonReply(200, meReplyJson(*caller));
}

Reply handleListInstances(const ServiceContext& context, const Request& request) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  // The result goes straight into the reply: unlike the other store calls here, instances() is
  // used without an error check.
  return jsonReply(200, instanceListJson(context.sites.instances(caller->id)));
}

Reply handleCreateInstance(const ServiceContext& context, const Request& request) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  auto created = context.sites.createInstance(caller->id);
  if (!created) return failureReply(created.error());
  std::string gitUrl =
      "git@git.127.0.0.1:" + std::to_string(context.port) + ":" + created->shortId() + ".git";
  return jsonReply(200, createInstanceReplyJson(*created, gitUrl));
}

Reply handleGetInstance(const ServiceContext& context, const Request& request,
                        const std::string& identifier) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  auto found = context.sites.instance(caller->id, identifier);
  if (!found) return failureReply(found.error());
  return jsonReply(200, instanceJson(*found));
}

Reply handleRenameInstance(const ServiceContext& context, const Request& request,
                           const std::string& identifier) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  auto name = parseRenameRequest(request.body);
  if (!name) return failureReply(name.error());
  auto renamed = context.sites.rename(caller->id, identifier, *name);
  if (!renamed) return failureReply(renamed.error());
  // The reply is built from the instance the store returned, not from the name in the request.
  return jsonReply(200, instanceJson(*renamed));
}

Reply handleDeleteInstance(const ServiceContext& context, const Request& request,
                           const std::string& identifier) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  auto removed = context.sites.remove(caller->id, identifier);
  if (!removed) return failureReply(removed.error());
  // 204 stands for success without content, so the reply is built by hand instead of through
  // jsonReply and gets no body.
  Reply reply;
  reply.status = 204;
  return reply;
}

Reply handleListDeployments(const ServiceContext& context, const Request& request,
                            const std::string& identifier) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  auto list = context.sites.deployments(caller->id, identifier);
  if (!list) return failureReply(list.error());
  return jsonReply(200, deploymentListJson(*list));
}

Reply handleDeploymentLogs(const ServiceContext& context, const Request& request,
                           const std::string& identifier, const std::string& deploymentId) {
  auto caller = requireAccount(context, request);
  if (!caller) return failureReply(caller.error());
  // The instance is looked up first so that a foreign one is never hinted at.
  auto found = context.sites.instance(caller->id, identifier);
  if (!found) return failureReply(found.error());
  std::optional<int64_t> id = parseDeploymentId(deploymentId);
  // Text that is no number is answered with 404 rather than 400: it is treated as the name of a
  // deployment that does not exist.
  if (!id) return errorReply(404, "deployment not found: " + deploymentId);
  // The number is looked up together with the caller and the instance, not by itself; `found`
  // served only as the gate before it.
  auto deployment = context.sites.deployment(caller->id, identifier, *id);
  if (!deployment) return failureReply(deployment.error());
  return jsonReply(200, deploymentLogsJson(*deployment));
}

}  // namespace devservice
