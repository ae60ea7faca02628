#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace cli {

// What ties a folder to one instance: <folder>/.plovex/link.json. It holds
// no secret, so it may be committed, and so it also arrives with every
// cloned repository: what it says is read as untrusted.
struct Link {
  std::string host;      // the host the instance lives on; compared, never used to connect
  std::string instance;  // the instance's short ID
};

inline constexpr std::string_view linkFolderName = ".plovex";
inline constexpr std::string_view linkFileName = "link.json";
// A link is two short texts; anything much larger is not one.
inline constexpr size_t maxLinkFileBytes = 4096;
// Longer than any short ID or instance name the service hands out.
inline constexpr size_t maxLinkedInstanceLength = 64;
// A DNS name (253) and a port.
inline constexpr size_t maxLinkedHostLength = 260;

// "<dir>/.plovex" and "<dir>/.plovex/link.json", as the user reads them.
std::string linkFolderPath(const std::string& dir);
std::string linkFilePath(const std::string& dir);

// Whether `instance` may name an instance in a request path: 1 to 64 of
// A-Z a-z 0-9 '-' '_', beginning with a letter or digit.
bool isLinkableInstance(std::string_view instance);

// Whether `host` looks like a host and optional port: 1 to 260 printable
// ASCII characters, none of them a space, '/', '\\', '@' or '#'.
bool isLinkableHost(std::string_view host);

// The file's text: {"host":...,"instance":...} and a newline.
std::string encodeLink(const Link& link);

// Reads exactly one JSON object whose members are "host" and "instance",
// each once, both texts that pass the checks above; anything else fails
// with what was wrong (never with the file's own content).
base::Result<Link> decodeLink(std::string_view text);

// The link of `dir`: none when it has no link file. The folder and the file
// are opened without following symbolic links and must be a directory and a
// regular file; at most maxLinkFileBytes are read.
base::Result<std::optional<Link>> readLink(const std::string& dir);

// Replaces the link file as a whole (mode 0644), creating the folder
// (mode 0755) when needed. Refuses to write through a symbolic link.
base::Result<void> writeLink(const std::string& dir, const Link& link);

// Removes the link file, and the folder when nothing else is left in it.
// Returns whether there was a link file.
base::Result<bool> removeLink(const std::string& dir);

}  // namespace cli
