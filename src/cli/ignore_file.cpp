#include "cli/ignore_file.h"

#include "base/try.h"

namespace cli {

base::Result<IgnoreRules> readIgnoreFile(const platform::Descriptor& dir,
                                         const std::string& dirPath) {
  std::string name(ignoreFileName);
  std::string path = (dirPath.ends_with('/') ? dirPath : dirPath + "/") + name;
  auto entry = platform::openEntryAt(dir, name, path);
  if (!entry) {
    if (platform::isNotFound(entry.error())) return IgnoreRules{};
    return base::failWrapped("reading " + path, entry.error());
  }
  // A link is followed (to share one file between projects), but what it
  // leads to must be a regular file: reading a FIFO or device could block.
  if (entry->info.type == platform::FileType::Symlink) {
    PLOVEX_TRY_ASSIGN(
        *entry, base::withContext("reading " + path, platform::openLinkTargetAt(dir, name, path)));
  }
  if (entry->info.type != platform::FileType::Regular) {
    return base::fail(path + " is not a regular file");
  }
  PLOVEX_TRY_ASSIGN(auto file,
                    base::withContext("reading " + path, platform::reopenForReading(*entry, path)));

  std::string text;
  char chunk[16 * 1024];
  for (;;) {
    PLOVEX_TRY_ASSIGN(
        auto n,
        base::withContext("reading " + path, platform::readSome(file, chunk, sizeof chunk, path)));
    if (n == 0) break;
    if (text.size() + n > maxIgnoreFileSize) {
      return base::fail(path + " is larger than 1 MiB");
    }
    text.append(chunk, n);
  }
  return IgnoreRules::parse(text, path);
}

}  // namespace cli
