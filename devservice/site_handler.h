#pragma once

#include <string_view>

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// GET http://<label>.localhost:<port>/<path>: the live files of the site
// whose short id or custom name is `label`, from memory.
Reply handleSite(const ServiceContext& context, const Request& request, std::string_view label);

}  // namespace devservice
