#pragma once

// SHA-256 and unpadded base64url, for proving possession of a sign-in
// secret. Small on purpose: the client links no crypto library, which would
// cost every run its loading time.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

std::array<uint8_t, 32> sha256(std::string_view data);

// RFC 4648 base64 with the URL-safe alphabet ('-' and '_') and no '='.
std::string base64UrlNoPad(std::string_view data);

}  // namespace base
