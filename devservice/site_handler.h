#pragma once

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// GET /sites/<short id>/<path>: the live deployment's files, from memory.
Reply handleSite(const ServiceContext& context, const Request& request);

}  // namespace devservice
