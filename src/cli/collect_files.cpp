#include "cli/collect_files.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/terminal_text.h"
#include "base/try.h"
#include "base/unicode_text.h"
#include "cli/ignore_file.h"
#include "cli/link_file.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr std::array<std::string_view, 3> skipDirs = {".git", "node_modules", "__pycache__"};
constexpr size_t readChunk = 64 * 1024;
constexpr size_t namesPerSummary = 5;
constexpr size_t reservedEntries = 32 * 1024;

bool isSkippedDirectory(std::string_view name) {
  for (std::string_view skipped : skipDirs) {
    if (name == skipped) return true;
  }
  return false;
}

// The last element of a path as typed, ignoring trailing slashes ("site/"
// is "site", "." is ".").
std::string baseName(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t start = path.find_last_of('/', end);
  start = start == std::string::npos ? 0 : start + 1;
  return path.substr(start, end - start + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool isInside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.starts_with(root) && path[root.size()] == '/');
}

// The part of `path` below `root` ("" for the root itself); `path` is inside.
std::string_view below(std::string_view path, std::string_view root) {
  if (root == "/") return path.substr(1);
  return path.size() == root.size() ? std::string_view() : path.substr(root.size() + 1);
}

// How an entry is judged by its own name, as a directory or not.
LeftOut judgeName(std::string_view name, bool directory) {
  bool hidden = name.starts_with('.');
  if (name == ".git" || (hidden && shouldSkip(name))) return LeftOut::SkippedName;
  // Only a directory named .well-known is published.
  if (hidden && !(directory && name == ".well-known")) return LeftOut::Hidden;
  if (directory ? isSkippedDirectory(name) : shouldSkip(name)) return LeftOut::SkippedName;
  return LeftOut::No;
}

// How the entry at `place` (below the deployed directory, joined with "/")
// would be judged were the walk to meet it there: by each directory it lies
// in, then by its own name.
LeftOut judgePlace(std::string_view place, bool directory) {
  while (!place.empty()) {
    size_t slash = place.find('/');
    bool last = slash == std::string_view::npos;
    LeftOut why = judgeName(place.substr(0, slash), last ? directory : true);
    if (why != LeftOut::No || last) return why;
    place.remove_prefix(slash + 1);
  }
  return LeftOut::No;
}

bool isPermissionError(int err) { return err == EACCES || err == EPERM; }

int errnoOf(const base::Error& error) {
  const auto* fileError = error.findInChain<platform::FileError>();
  return fileError != nullptr ? fileError->errnum : 0;
}

// Where a piece of a UTF-8 text may end without cutting a character in two:
// before a trailing sequence that is still missing bytes.
size_t wholeCharactersEnd(std::string_view text) {
  size_t size = text.size();
  for (size_t back = 1; back <= 4 && back <= size; ++back) {
    auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t need = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return need > back ? size - back : size;
  }
  return size;
}

// "1 binary file" / "2 binary files".
std::string counted(size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// 5242880 -> "5,242,880".
std::string grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Identifies a directory already walked, so that no directory is entered
// twice whatever is moved around (or mounted) during the walk.
using ObjectId = std::pair<uint64_t, uint64_t>;

class Collector {
 public:
  Collector(std::string root, FileSink& sink, const WalkOptions& options)
      : root_(std::move(root)), sink_(sink), options_(options) {
    // Room for the entries of a large ignored tree without moving them at
    // every doubling; the pages of it that are never written cost nothing.
    report_.entries.reserve(reservedEntries);
  }

  base::Result<WalkReport> run() {
    auto rootDir = platform::openDirectory(root_);
    if (!rootDir) {
      // Not a directory (any more): there is nothing to walk.
      int err = errnoOf(rootDir.error());
      if (err == ENOTDIR) return std::move(report_);
      // The message names the path as given: shown inert, like every other.
      return base::fail(base::Error::withPayload(
          "open " + shownPath("") + ": " + std::strerror(err), platform::FileError{err}));
    }
    if (isSkippedDirectory(baseName(root_))) return std::move(report_);
    PLOVEX_TRY_ASSIGN(resolvedRoot_, platform::descriptorPath(*rootDir));
    PLOVEX_TRY_ASSIGN(auto info, platform::describe(*rootDir, shownPath("")));
    walked_.insert({info.device, info.inode});
    PLOVEX_TRY_ASSIGN(ignoreRules_, readIgnoreFile(*rootDir, root_));
    PLOVEX_TRY(walkDirectory(*rootDir, ""));
    return std::move(report_);
  }

 private:
  // Paths stand in error messages only, so they are made inert once here.
  std::string shownPath(const std::string& relative) const {
    return base::inertLine(relative.empty() ? root_ : joinPath(root_, relative));
  }

  base::Result<void> walkDirectory(const platform::Descriptor& dir, const std::string& relative) {
    PLOVEX_TRY_ASSIGN(auto listed, platform::listEntries(dir, shownPath(relative)));
    for (const platform::ListedEntry& child : listed) {
      const std::string& name = child.name;
      std::string childRelative = relative.empty() ? name : relative + "/" + name;
      PLOVEX_TRY(visit(dir, name, childRelative, child.type));
    }
    return {};
  }

  base::Result<void> visit(const platform::Descriptor& dir, const std::string& name,
                           const std::string& relative, platform::ListedType listedType) {
    // Judged by name alone: nothing of it is read or entered.
    if (name.starts_with('.') && name != ".well-known") {
      bool directory = listedType == platform::ListedType::Unknown
                           ? isDirectoryEntry(dir, name, relative)
                           : listedType == platform::ListedType::Directory;
      return note(relative, directory, judgeName(name, directory));
    }
    if (ignoredAsListed(name, relative, listedType)) return {};

    std::string path = shownPath(relative);
    if (listedType == platform::ListedType::Directory) {
      // Most directories are opened for listing at once. One that is not a
      // directory any more, or cannot be read, is judged the general way.
      if (auto opened = platform::openDirectoryAt(dir, name, path)) {
        return visitDirectory(*opened, name, relative);
      }
    }

    auto entry = platform::openEntryAt(dir, name, path);
    if (!entry) {
      int err = errnoOf(entry.error());
      if (err == ENOENT) return {};  // gone since the listing
      // In a directory that may be listed but not searched.
      if (isPermissionError(err)) return note(relative, false, LeftOut::Unreadable);
      return base::fail(entry.error());
    }
    platform::FileType type = entry->info.type;
    bool directory = type == platform::FileType::Directory;
    if (directory) return judgeAndEnter(*entry, name, relative, path);
    if (LeftOut why = judgeName(name, false); why != LeftOut::No) {
      return note(relative, false, why);
    }
    if (noteIfIgnored(relative, false)) return {};
    if (type == platform::FileType::Symlink) return visitLink(dir, name, relative, path);
    if (type != platform::FileType::Regular) return note(relative, false, LeftOut::NotRegular);
    return visitFile(*entry, relative, path);
  }

  // For the listing only: opening an entry without reading it has no effect.
  static bool isDirectoryEntry(const platform::Descriptor& dir, const std::string& name,
                               const std::string& path) {
    auto entry = platform::openEntryAt(dir, name, path);
    return entry && entry->info.type == platform::FileType::Directory;
  }

  // Whether a directory is to be walked: not when its name or the ignore
  // file leaves it out (noted so), nor when it has been walked already.
  bool shouldEnter(const platform::OpenedEntry& opened, const std::string& name,
                   const std::string& relative) {
    if (LeftOut why = judgeName(name, true); why != LeftOut::No) {
      (void)note(relative, true, why);
      return false;
    }
    if (noteIfIgnored(relative, true)) return false;
    return walked_.insert({opened.info.device, opened.info.inode}).second;
  }

  // A directory opened for listing.
  base::Result<void> visitDirectory(const platform::OpenedEntry& opened, const std::string& name,
                                    const std::string& relative) {
    if (!shouldEnter(opened, name, relative)) return {};
    return walkDirectory(opened.fd, relative);
  }

  // A directory opened without reading it, reopened for listing.
  base::Result<void> judgeAndEnter(const platform::OpenedEntry& entry, const std::string& name,
                                   const std::string& relative, const std::string& path) {
    if (!shouldEnter(entry, name, relative)) return {};
    auto dir = platform::reopenForReading(entry, path);
    if (!dir) {
      int err = errnoOf(dir.error());
      if (err == ENOENT || err == ESTALE) return {};  // gone or replaced meanwhile
      if (isPermissionError(err)) return note(relative, true, LeftOut::Unreadable);
      return base::fail(dir.error());
    }
    return walkDirectory(*dir, relative);
  }

  // A link is followed only to what, once opened, lies inside the deployed
  // directory, and is judged by that place: a link into .git or to .env is
  // left out as they are. The opened object's own path is judged, so links
  // to links count by their end, and nothing swapped meanwhile can slip by.
  // Links to directories are not entered.
  base::Result<void> visitLink(const platform::Descriptor& dir, const std::string& name,
                               const std::string& relative, const std::string& path) {
    auto target = platform::openLinkTargetAt(dir, name, path);
    if (!target) return note(relative, false, LeftOut::NotRegular);  // dangling or a loop
    auto where = platform::descriptorPath(target->fd);
    if (!where || !isInside(*where, resolvedRoot_)) {
      return note(relative, false, LeftOut::LinkOutside);
    }
    bool directory = target->info.type == platform::FileType::Directory;
    if (LeftOut why = judgePlace(below(*where, resolvedRoot_), directory); why != LeftOut::No) {
      return note(relative, false, why);
    }
    if (target->info.type != platform::FileType::Regular) {
      return note(relative, false, LeftOut::NotRegular);
    }
    return visitFile(*target, relative, path);
  }

  base::Result<void> visitFile(const platform::OpenedEntry& entry, const std::string& relative,
                               const std::string& path) {
    uint64_t size = entry.info.size;
    if (!base::isValidUtf8(relative)) return note(relative, false, LeftOut::NotUtf8, size);
    auto file = platform::reopenForReading(entry, path);
    if (!file) {
      int err = errnoOf(file.error());
      if (err == ENOENT || err == ESTALE) return {};  // gone or replaced meanwhile
      return note(relative, false, LeftOut::Unreadable, size);
    }

    // The sniff reads at most sniffSize bytes, so a binary or huge file is
    // never read whole.
    buffer_.resize(sniffSize);
    size_t sniffed = 0;
    while (sniffed < sniffSize) {
      PLOVEX_TRY_ASSIGN(
          auto n,
          base::withContext("reading " + path, platform::readSome(*file, buffer_.data() + sniffed,
                                                                  sniffSize - sniffed, path)));
      if (n == 0) break;
      sniffed += n;
    }
    buffer_.resize(sniffed);
    if (buffer_.find('\0') != std::string::npos) {
      return note(relative, false, LeftOut::Binary, size);
    }
    if (size > maxTotalSize) return note(relative, false, LeftOut::TooLarge, size);

    // Past a limit the body is of no use: the rest is read only to count it
    // (and to look for secrets). Any further file to send passes the file
    // limit once maxFiles are in.
    feeding_ = !report_.overLimits() && report_.fileCount < maxFiles;
    SecretScanner scanner(options_.apiKey);
    PLOVEX_TRY_ASSIGN(auto read, readInto(*file, relative, path, scanner));
    switch (read) {
      case ReadOutcome::Text:
        break;
      case ReadOutcome::NotUtf8:
        if (feeding_) sink_.drop();
        return note(relative, false, LeftOut::NotUtf8, size);
      case ReadOutcome::Grew:
        if (feeding_) sink_.drop();
        return note(relative, false, LeftOut::TooLarge, bytesRead_);
    }
    if (feeding_) sink_.keep();
    report_.fileCount++;
    report_.totalSize += bytesRead_;
    report_.entries.push_back(
        WalkEntry{relative, false, true, bytesRead_, LeftOut::No, scanner.found(), scanner.line()});
    return {};
  }

  enum class ReadOutcome { Text, NotUtf8, Grew };

  // Hands the file, the sniffed start included, to the sink (while feeding_)
  // and to `scanner` in pieces of whole characters while checking that it is
  // UTF-8. Stops feeding once the total would pass the size limit, and stops
  // reading a file that has grown beyond the limit on its own.
  base::Result<ReadOutcome> readInto(const platform::Descriptor& file, const std::string& relative,
                                     const std::string& path, SecretScanner& scanner) {
    if (feeding_) sink_.begin(relative);
    bytesRead_ = buffer_.size();
    bool atEnd = buffer_.size() < sniffSize;
    for (;;) {
      if (bytesRead_ > maxTotalSize) return ReadOutcome::Grew;
      if (feeding_ && report_.totalSize + bytesRead_ > maxTotalSize) {
        // Unless this file turns out not to be text, the deploy is over the
        // size limit.
        sink_.drop();
        feeding_ = false;
      }
      size_t end = atEnd ? buffer_.size() : wholeCharactersEnd(buffer_);
      std::string_view piece(buffer_.data(), end);
      if (!base::isValidUtf8(piece)) return ReadOutcome::NotUtf8;
      if (!piece.empty()) {
        scanner.feed(piece);
        if (feeding_) sink_.append(piece);
      }
      buffer_.erase(0, end);
      if (atEnd) {
        if (!buffer_.empty()) return ReadOutcome::NotUtf8;
        return ReadOutcome::Text;
      }
      size_t kept = buffer_.size();
      buffer_.resize(kept + readChunk);
      auto n = platform::readSome(file, buffer_.data() + kept, readChunk, path);
      if (!n) {
        if (feeding_) sink_.drop();
        return base::failWrapped("reading " + path, n.error());
      }
      buffer_.resize(kept + *n);
      bytesRead_ += *n;
      atEnd = *n == 0;
    }
  }

  base::Result<void> note(const std::string& relative, bool directory, LeftOut why,
                          std::optional<uint64_t> size = std::nullopt) {
    report_.entries.push_back(WalkEntry{relative, directory, size.has_value(), size.value_or(0),
                                        why, Secret::None, 0, 0});
    return {};
  }

  // Most of what an ignore file names is decided by the listing's type,
  // without opening it. A stale type can only leave an entry out; what is
  // kept is judged again once opened, on what was opened.
  bool ignoredAsListed(const std::string& name, const std::string& relative,
                       platform::ListedType listedType) {
    if (listedType == platform::ListedType::Unknown) return false;
    bool directory = listedType == platform::ListedType::Directory;
    if (judgeName(name, directory) != LeftOut::No) return false;  // keep their own reason
    return noteIfIgnored(relative, directory);
  }

  // An ignored directory is one entry: what it holds is never visited, so a
  // later "!" for something inside cannot take it back.
  bool noteIfIgnored(const std::string& relative, bool directory) {
    if (ignoreRules_.empty()) return false;
    auto decided = ignoreRules_.match(relative, directory);
    if (!decided || !decided->ignored) return false;
    (void)note(relative, directory, LeftOut::Ignored);
    // The ignore file is at most maxIgnoreFileSize bytes, so its lines fit.
    report_.entries.back().ignoreLine = static_cast<uint32_t>(decided->line);
    return true;
  }

  std::string root_;
  std::string resolvedRoot_;
  FileSink& sink_;
  const WalkOptions& options_;
  WalkReport report_;
  std::set<ObjectId> walked_;
  IgnoreRules ignoreRules_;
  std::string buffer_;  // the file being read, up to one chunk at a time
  uint64_t bytesRead_ = 0;
  bool feeding_ = false;  // the file being read goes to the sink
};

// The link folder and the ignore file at the top are this program's own
// and never sent: saying so on every deploy would only be noise.
bool isOwnControlFile(const WalkEntry& entry) {
  return entry.directory ? entry.name == linkFolderName : entry.name == ignoreFileName;
}

void writeSummary(TextOutput err, const std::vector<const WalkEntry*>& entries, Words one,
                  Words many, Words note) {
  if (entries.empty()) return;
  Text line;
  // A count and the words given.
  line << "Left out " << Words::composed(counted(entries.size(), one.view(), many.view())) << note
       << ": ";
  for (size_t i = 0; i < entries.size() && i < namesPerSummary; ++i) {
    if (i > 0) line << ", ";
    line.line(entries[i]->name);
  }
  if (entries.size() > namesPerSummary) {
    line << ", and " << entries.size() - namesPerSummary << " more";
  }
  err << line << "\n";
}

// "6.2" for 62 tenths.
std::string tenthsText(uint64_t tenths) {
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string_view leftOutReason(LeftOut why) {
  switch (why) {
    case LeftOut::No:
      return "";
    case LeftOut::SkippedName:
      return "skipped name";
    case LeftOut::Hidden:
      return "hidden";
    case LeftOut::Binary:
      return "binary";
    case LeftOut::NotUtf8:
      return "not UTF-8";
    case LeftOut::NotRegular:
      return "not a regular file";
    case LeftOut::Unreadable:
      return "unreadable";
    case LeftOut::LinkOutside:
      return "link outside";
    case LeftOut::TooLarge:
      return "larger than 5 MiB";
    case LeftOut::Ignored:
      return "ignored";
  }
  return "";
}

const WalkEntry* WalkReport::firstSecret() const {
  for (const WalkEntry& entry : entries) {
    if (entry.secret != Secret::None) return &entry;
  }
  return nullptr;
}

std::string leftOutText(const WalkEntry& entry) {
  std::string text;
  appendLeftOutText(text, entry);
  return text;
}

void appendLeftOutText(std::string& out, const WalkEntry& entry) {
  out += leftOutReason(entry.leftOut);
  if (entry.leftOut != LeftOut::Ignored) return;
  char line[16];
  int length = std::snprintf(line, sizeof line, "%u", entry.ignoreLine);
  out += " (";
  out += ignoreFileName;
  out += ':';
  out.append(line, static_cast<size_t>(length));
  out += ')';
}

bool shouldSkip(std::string_view name) {
  return name == ".DS_Store" || name == ".env" || name.starts_with(".env.") ||
         name.ends_with(".pyc");
}

base::Result<WalkReport> collectFiles(const std::string& dir, FileSink& sink,
                                      const WalkOptions& options) {
  return Collector(dir, sink, options).run();
}

namespace {

// "Warning: skipping NAME: WHY", for a file left out with a reason of its own.
void warnSkipping(TextOutput err, const WalkEntry& entry, Words why) {
  err << "Warning: skipping " << Inert::line(entry.name) << ": " << why << "\n";
}

}  // namespace

void writeWalkWarnings(const WalkReport& report, TextOutput err) {
  std::vector<const WalkEntry*> binary, ignored, hidden, special, unreadableFiles,
      unreadableDirectories;
  for (const WalkEntry& entry : report.entries) {
    switch (entry.leftOut) {
      case LeftOut::NotUtf8:
        warnSkipping(err, entry, "not UTF-8 text");
        break;
      case LeftOut::LinkOutside:
        warnSkipping(err, entry, "link points outside the deployed directory");
        break;
      case LeftOut::TooLarge:
        warnSkipping(err, entry, "larger than 5 MiB");
        break;
      case LeftOut::Binary:
        binary.push_back(&entry);
        break;
      case LeftOut::Ignored:
        ignored.push_back(&entry);
        break;
      case LeftOut::Hidden:
        if (!isOwnControlFile(entry)) hidden.push_back(&entry);
        break;
      case LeftOut::NotRegular:
        special.push_back(&entry);
        break;
      case LeftOut::Unreadable:
        (entry.directory ? unreadableDirectories : unreadableFiles).push_back(&entry);
        break;
      case LeftOut::No:
      case LeftOut::SkippedName:  // expected: not worth a word
        break;
    }
  }
  writeSummary(err, binary, "binary file", "binary files", " (only text files are deployed)");
  writeSummary(err, ignored, "ignored entry", "ignored entries", " (.plovexignore)");
  writeSummary(err, hidden, "hidden entry", "hidden entries", "");
  writeSummary(err, special, "entry that is not a regular file",
               "entries that are not regular files", "");
  writeSummary(err, unreadableFiles, "unreadable file", "unreadable files", "");
  writeSummary(err, unreadableDirectories, "unreadable directory", "unreadable directories", "");
}

void writeWalkListing(const WalkReport& report, TextOutput to) {
  // Written in pieces through one buffer: a listing of thousands of ignored
  // entries held whole would touch hundreds of fresh pages. Sizes, reasons
  // and totals are the program's own words; names go in inert.
  constexpr size_t flushAt = 32 * 1024;
  Text out;
  out.reserve(flushAt + 8 * 1024);
  std::string words;  // one entry's size or reason, reused
  for (const WalkEntry& entry : report.entries) {
    words.clear();
    std::string size = entry.sizeKnown ? grouped(entry.size) : "-";
    if (size.size() < 11) words.append(11 - size.size(), ' ');
    words += size;
    out << Words::composed(words) << "  ";
    out.line(entry.name);
    if (entry.directory) out << '/';
    if (entry.leftOut != LeftOut::No) {
      words.clear();
      appendLeftOutText(words, entry);
      out << "  (left out: " << Words::composed(words) << ')';
    } else if (entry.secret != Secret::None) {
      out << "  (secret: " << Words::composed(secretDescription(entry.secret)) << " on line "
          << entry.secretLine << ")";
    }
    out << '\n';
    if (out.size() >= flushAt) {
      to << out;
      out.clear();
    }
  }
  out << Words::composed(counted(report.fileCount, "file", "files")) << " (at most " << maxFiles
      << "), " << Words::composed(sizeText(report.totalSize)) << " in all (at most 5 MiB)";
  if (report.overLimits()) {
    out << ": over the limits, nothing would be deployed\n";
  } else {
    out << " would be sent\n";
  }
  to << out;
}

std::string formatWalkListing(const WalkReport& report) {
  base::StringOutput out;
  writeWalkListing(report, out);
  return out.str();
}

std::string sizeText(uint64_t bytes) {
  constexpr uint64_t kib = 1024;
  constexpr uint64_t mib = 1024 * kib;
  if (bytes < kib) return counted(bytes, "byte", "bytes");
  uint64_t unit = bytes < mib ? kib : mib;
  uint64_t tenths = (bytes * 10 + unit - 1) / unit;
  return tenthsText(tenths) + (unit == kib ? " KiB" : " MiB");
}

std::string exceededLimits(const WalkReport& report) {
  std::string text;
  if (report.overFileLimit()) {
    text += counted(report.fileCount, "file", "files") + base::format(" (at most %zu)", maxFiles);
  }
  if (report.overSizeLimit()) {
    if (!text.empty()) text += ", ";
    text += sizeText(report.totalSize) + " in all (at most 5 MiB)";
  }
  return text;
}

}  // namespace cli
