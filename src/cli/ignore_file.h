#pragma once

#include <string>

#include "base/error.h"
#include "cli/ignore_rules.h"
#include "platform/files.h"

namespace cli {

// An ignore file larger than this is refused rather than read.
inline constexpr size_t maxIgnoreFileSize = 1024 * 1024;

// Reads the ignore file at the top of the deployed directory through that
// directory's descriptor. No file means no rules; a file that is there but
// cannot be read or parsed is an error, so that nothing it was meant to
// leave out is sent by mistake. `dirPath` serves messages only.
base::Result<IgnoreRules> readIgnoreFile(const platform::Descriptor& dir,
                                         const std::string& dirPath);

}  // namespace cli
