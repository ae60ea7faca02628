#pragma once

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// Picks the handler for the request's method and path segments: 404 for an
// unknown path, 405 for a known one with another method.
Reply route(const ServiceContext& context, const Request& request);

}  // namespace devservice
