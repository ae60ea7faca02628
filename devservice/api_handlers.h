/*
 * Declares the functions that answer the account, instance and deployment calls of the JSON API.
 * Each takes the shared context and the request and returns the finished Reply, failures included;
 * the path parts in braces arrive as plain, unparsed text.
 */
#pragma once

#include <string>

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// POST /api/v1/deploy
Reply handleDeploy(const ServiceContext& context, const Request& request);
// POST /api/v1/claim
Reply handleClaim(const ServiceContext& context, const Request& request);
// GET /api/v1/me
Reply handleMe(const ServiceContext& context, const Request& request);
// GET and POST /api/v1/instances
Reply handleListInstances(const ServiceContext& context, const Request& request);
// The POST of the pair; it does not read the request's body.
Reply handleCreateInstance(const ServiceContext& context, const Request& request);
// GET, PATCH and DELETE /api/v1/instances/{identifier}
Reply handleGetInstance(const ServiceContext& context, const Request& request,
                        const std::string& identifier);
// The PATCH: the new name comes from the body, and the reply shows the renamed instance.
Reply handleRenameInstance(const ServiceContext& context, const Request& request,
                           const std::string& identifier);
// The DELETE: success is a 204 without a body.
Reply handleDeleteInstance(const ServiceContext& context, const Request& request,
                           const std::string& identifier);
// GET /api/v1/instances/{identifier}/deployments
Reply handleListDeployments(const ServiceContext& context, const Request& request,
                            const std::string& identifier);
// GET /api/v1/instances/{identifier}/deployments/{n}/logs
Reply handleDeploymentLogs(const ServiceContext& context, const Request& request,
                           const std::string& identifier, const std::string& deploymentId);

}  // namespace devservice
