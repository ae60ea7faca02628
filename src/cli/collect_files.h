#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text_io.h"

namespace cli {

inline constexpr size_t maxFiles = 100;
inline constexpr size_t maxTotalSize = 5 * 1024 * 1024;
inline constexpr size_t sniffSize = 512;

// Why an entry of the deployed directory is not sent.
enum class LeftOut {
  No,             // sent
  SkippedName,    // .git, node_modules, __pycache__, .env, .env.*, .DS_Store, *.pyc
  Hidden,         // its own name begins with "."
  Binary,         // a zero byte among the first sniffSize bytes
  NotUtf8,        // its name or content is not UTF-8
  NotRegular,     // FIFO, device, socket, link to a directory, dangling link
  Unreadable,     // a regular file that cannot be opened for reading
  LinkOutside,    // a link to something outside the deployed directory
  TooLarge,       // larger than maxTotalSize on its own
  OverFileLimit,  // a file beyond the first maxFiles; the walk stopped there
  OverSizeLimit,  // would take the total beyond maxTotalSize; the walk stopped
  Ignored,        // named by the .plovexignore at the top
};

// The words a listing uses for a reason ("binary", "hidden", ...).
std::string_view leftOutReason(LeftOut why);

// One entry the walk judged, in walk order. A directory that is left out is
// one entry (its contents are not visited).
struct WalkEntry {
  std::string name;  // relative to the deployed directory, joined with "/"
  bool directory = false;
  bool sizeKnown = false;  // false for entries judged by name or type alone
  uint64_t size = 0;
  LeftOut leftOut = LeftOut::No;
  uint32_t ignoreLine = 0;  // for Ignored: the line of .plovexignore that decided
};

// Why an entry is left out, as listings show it: the reason's words, with
// the deciding line for an ignored entry ("ignored (.plovexignore:3)").
std::string leftOutText(const WalkEntry& entry);
// The same, appended to `out` (a listing of thousands of entries).
void appendLeftOutText(std::string& out, const WalkEntry& entry);

// What a walk found: every entry it judged, and the totals of what is sent.
struct WalkReport {
  std::vector<WalkEntry> entries;
  size_t fileCount = 0;
  uint64_t totalSize = 0;
};

// Receives the content of each file to send while the walk reads it, so no
// file is held beside the body it ends up in. A file is begun, given as
// pieces of whole UTF-8 characters, then either kept or dropped (when it
// turns out not to be text, or a limit is met).
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void begin(std::string_view name) = 0;
  virtual void append(std::string_view piece) = 0;
  virtual void keep() = 0;
  virtual void drop() = 0;
};

// A sink that holds nothing (for a walk that only reports).
class DiscardingSink final : public FileSink {
 public:
  void begin(std::string_view) override {}
  void append(std::string_view) override {}
  void keep() override {}
  void drop() override {}
};

// Left out by its own name: .DS_Store, .env, .env.*, *.pyc.
bool shouldSkip(std::string_view name);

// Walks `dir` depth-first in byte order of names and hands the text files to
// deploy to `sink`. Every open is made relative to the parent directory's
// descriptor and judged on the opened object, so entries swapped during the
// walk can neither lead it outside the directory nor into a loop.
base::Result<WalkReport> collectFiles(const std::string& dir, FileSink& sink);

// What a deploy tells the user about the walk on standard error: a line for
// each file skipped with a reason of its own, the limit that stopped the
// walk, then one summary line per kind of entry left out.
void writeWalkWarnings(const WalkReport& report, base::Output& err);

// The dry-run listing: one line per judged entry with its size and, when it
// is left out, why; then the totals against the limits.
std::string formatWalkListing(const WalkReport& report);

}  // namespace cli
