#pragma once

#include <optional>

#include "http_types.h"
#include "service_context.h"

namespace devservice {

// The refusal for an API request that a web page could have sent on the
// developer's behalf, or nothing: an Origin other than the server's own
// (403), or a body not declared as application/json (415), which a page can
// post across sites without asking first.
std::optional<Reply> apiRequestRefusal(const ServiceContext& context, const Request& request);

}  // namespace devservice
