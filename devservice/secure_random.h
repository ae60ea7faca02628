#pragma once

#include <cstddef>
#include <string>

#include "outcome.h"

namespace devservice {

// Lower-case hex of `bytes` bytes from the kernel's secure random source.
Outcome<std::string> randomHex(size_t bytes);

// A code a person can type: eight letters without look-alikes, as "ABCD-EFGH".
Outcome<std::string> randomUserCode();

}  // namespace devservice
