/*
 * Picks a Content-Type by looking up the lower-cased text after the last dot of the file's name in
 * a fixed table. Names without a usable or known extension get application/octet-stream.
 */
#include "content_types.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace devservice {

namespace {

// Keys must be in lower case, because only the file's extension is lowered before the comparison.
// The array's size must grow with each new entry, or the table no longer compiles.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> types{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"},
    {"txt", "text/plain; charset=utf-8"},
    {"md", "text/markdown; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"pdf", "application/pdf"},
    {"mp4", "video/mp4"},
}};

}  // namespace

std::string_view contentTypeFor(std::string_view fileName) {
  size_t slash = fileName.rfind('/');
  // Only the last path part counts, so the dot in "v1.2/readme" is not taken for an extension.
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A leading dot marks a hidden file, so ".html" has no extension, while "app.min.js" gives "js".
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string extension;
  for (char c : base.substr(dot + 1)) {
    extension.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  for (const auto& [ext, type] : types) {
    // The returned view points into a string literal, so it stays valid after the call.
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

}  // namespace devservice
