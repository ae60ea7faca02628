#pragma once

#include <string_view>

namespace devservice {

// The Content-Type for a served file, by its extension (case-insensitive);
// application/octet-stream when unknown.
std::string_view contentTypeFor(std::string_view fileName);

}  // namespace devservice
