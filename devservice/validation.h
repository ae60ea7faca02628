#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devservice {

// Each returns what is wrong with the value, or nothing when it is acceptable.

// A deployed file's name: relative, "/"-separated, no empty, "." or ".."
// segment, no backslash, no NUL.
std::optional<std::string> fileNameProblem(std::string_view name);

// An instance's custom name: 1 to 63 bytes of a-z, 0-9 and "-", not starting
// or ending with "-".
std::optional<std::string> instanceNameProblem(std::string_view name);

// Sign-in answers go only to a loopback callback:
// http://127.0.0.1:<port>/... or http://localhost:<port>/..., no fragment.
std::optional<std::string> redirectUriProblem(std::string_view uri);

}  // namespace devservice
