#pragma once

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// POST /api/v1/auth/token: the password, authorization-code and device-code grants.
Reply handleToken(const ServiceContext& context, const Request& request);
// POST /api/v1/auth/device
Reply handleDeviceAuthorization(const ServiceContext& context, const Request& request);
// GET /authorize: the consent page, or at once its answer with auto-approval.
Reply handleAuthorizePage(const ServiceContext& context, const Request& request);
// POST /authorize: the consent page's Approve or Deny.
Reply handleAuthorizeAnswer(const ServiceContext& context, const Request& request);
// GET /device: the verification form.
Reply handleDevicePage(const ServiceContext& context, const Request& request);
// POST /device: approves or denies the typed code.
Reply handleDeviceAnswer(const ServiceContext& context, const Request& request);

}  // namespace devservice
