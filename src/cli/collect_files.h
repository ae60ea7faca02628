#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text_io.h"

namespace cli {

inline constexpr size_t maxFiles = 100;
inline constexpr size_t maxTotalSz = 5 * 1024 * 1024;
inline constexpr size_t sniffSize = 512;

// One file of a deploy: its path relative to the deployed directory, joined
// with "/", and its whole content.
struct DeployFile {
  std::string Name;
  std::string Content;
};

// Left out by its own name: .DS_Store, .env, .env.*, *.pyc.
bool shouldSkip(std::string_view name);

// A file counts as binary when it cannot be opened or read, or when a zero
// byte appears in its first sniffSize bytes.
bool isBinary(const std::string& path);

// Walks `dir` depth-first in byte order of names and gathers the text files
// to deploy, writing a warning to `warnings` for every file it leaves out
// for a reason the user should know and when a limit stops the walk.
base::Result<std::vector<DeployFile>> collectFiles(const std::string& dir, base::Output& warnings);

}  // namespace cli
