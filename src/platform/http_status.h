#pragma once

#include <string_view>

namespace platform {

// The standard reason phrase of an HTTP status code ("Not Found" for 404);
// empty for a code that has none.
std::string_view reasonPhrase(long status);

}  // namespace platform
