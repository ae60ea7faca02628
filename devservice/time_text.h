#pragma once

#include <string>

#include "records.h"

namespace devservice {

// RFC 3339 in UTC with whole seconds: "2026-12-15T22:44:07Z".
std::string rfc3339(TimePoint when);

}  // namespace devservice
