#include "cli/ignore_file.h"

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
    entry = platform::openLinkTargetAt(dir, name, path);
    if (!entry) return base::failWrapped("reading " + path, entry.error());
  }
  if (entry->info.type != platform::FileType::Regular) {
    return base::fail(path + " is not a regular file");
  }
  auto file = platform::reopenForReading(*entry, path);
  if (!file) return base::failWrapped("reading " + path, file.error());

  std::string text;
  char chunk[16 * 1024];
  for (;;) {
    auto n = platform::readSome(*file, chunk, sizeof chunk, path);
    if (!n) return base::failWrapped("reading " + path, n.error());
    if (*n == 0) break;
    if (text.size() + *n > maxIgnoreFileSize) {
      return base::fail(path + " is larger than 1 MiB");
    }
    text.append(chunk, *n);
  }
  return IgnoreRules::parse(text, path);
}

}  // namespace cli
