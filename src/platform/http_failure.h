#pragma once

#include <string_view>

#include "base/error.h"
#include "platform/http.h"

namespace platform {

// The error of a request that failed at `stage`: "METHOD "url": what", with
// the stage as its HttpFailure payload.
base::Error httpFailure(HttpFailureStage stage, std::string_view method, std::string_view url,
                        std::string_view what);

}  // namespace platform
