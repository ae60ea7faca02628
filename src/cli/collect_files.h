#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/secret_scan.h"
#include "cli/text_output.h"

namespace cli {

inline constexpr size_t maxFiles = 100;
inline constexpr size_t maxTotalSize = 5 * 1024 * 1024;
inline constexpr size_t sniffSize = 512;

// Why an entry of the deployed directory is not sent.
enum class LeftOut {
  No,           // sent
  SkippedName,  // .git, node_modules, __pycache__, .env, .env.*, .DS_Store, *.pyc
  Hidden,       // its own name begins with "."
  Binary,       // a zero byte among the first sniffSize bytes
  NotUtf8,      // its name or content is not UTF-8
  NotRegular,   // FIFO, device, socket, link to a directory, dangling link
  Unreadable,   // a file or directory that cannot be opened (or a directory searched)
  LinkOutside,  // a link to something outside the deployed directory
  TooLarge,     // larger than maxTotalSize on its own
  Ignored,      // named by the .plovexignore at the top
};

// The words a listing uses for a reason ("binary", "hidden", ...).
std::string_view leftOutReason(LeftOut why);

// One entry the walk judged, in walk order. A directory that is left out is
// one entry (its contents are not visited). A link is judged by where it
// leads, and listed under its own name.
struct WalkEntry {
  std::string name;  // relative to the deployed directory, joined with "/"
  bool directory = false;
  bool sizeKnown = false;  // false for entries judged by name or type alone
  uint64_t size = 0;
  LeftOut leftOut = LeftOut::No;
  Secret secret = Secret::None;  // only for a file to send
  uint64_t secretLine = 0;
  uint32_t ignoreLine = 0;  // for Ignored: the line of .plovexignore that decided
};

// Why an entry is left out, as listings show it: the reason's words, with
// the deciding line for an ignored entry ("ignored (.plovexignore:3)").
std::string leftOutText(const WalkEntry& entry);
// The same, appended to `out` (a listing of thousands of entries).
void appendLeftOutText(std::string& out, const WalkEntry& entry);

// What a walk found: every entry it judged, and the totals of every file
// eligible to be sent, the limits notwithstanding.
struct WalkReport {
  std::vector<WalkEntry> entries;
  size_t fileCount = 0;
  uint64_t totalSize = 0;

  bool overFileLimit() const { return fileCount > maxFiles; }
  bool overSizeLimit() const { return totalSize > maxTotalSize; }
  bool overLimits() const { return overFileLimit() || overSizeLimit(); }
  // The first file to send that holds a secret, or null.
  const WalkEntry* firstSecret() const;
};

// Receives the content of each file to send while the walk reads it, so no
// file is held beside the body it ends up in. A file is begun, given as
// pieces of whole UTF-8 characters, then either kept or dropped (when it
// turns out not to be text). Once the eligible files go beyond a limit the
// sink is given nothing more, and what it holds is not to be sent.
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

// What a walk looks for besides the fixed rules.
struct WalkOptions {
  // The API key in use: a file that holds it is marked as a secret.
  std::string apiKey;
};

// Walks `dir` depth-first in byte order of names and hands the text files to
// deploy to `sink`. Every open is made relative to the parent directory's
// descriptor and judged on the opened object, so entries swapped during the
// walk can neither lead it outside the directory nor into a loop. The walk
// goes on past the limits, reading (but not keeping) the rest, so that the
// report counts every eligible file.
base::Result<WalkReport> collectFiles(const std::string& dir, FileSink& sink,
                                      const WalkOptions& options = {});

// What a deploy tells the user about the walk on standard error: a line for
// each file skipped with a reason of its own, then one summary line per kind
// of entry left out. Names are shown inert.
void writeWalkWarnings(const WalkReport& report, TextOutput err);

// The dry-run listing: one line per judged entry with its size and, when it
// is left out or holds a secret, why; then the totals against the limits.
std::string formatWalkListing(const WalkReport& report);
// The same, written to `to` as it is made.
void writeWalkListing(const WalkReport& report, TextOutput to);

// A size as the totals show it: "1 byte", "900 bytes", "1.3 KiB", "6.2 MiB".
// Tenths are rounded up, so a size over a limit never reads as the limit.
std::string sizeText(uint64_t bytes);

// "151 files (at most 100), 6.2 MiB in all (at most 5 MiB)", naming only the
// limits that are exceeded.
std::string exceededLimits(const WalkReport& report);

}  // namespace cli
