#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace platform {

// `n` bytes from the kernel's cryptographically secure random source.
base::Result<std::string> secureRandomBytes(size_t n);

}  // namespace platform
