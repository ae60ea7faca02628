#include "cli/collect_files.h"

#include <array>
#include <cerrno>

#include "base/format.h"
#include "base/unicode_text.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr std::array<std::string_view, 3> skipDirs = {".git", "node_modules", "__pycache__"};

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

// The walk over one deployed directory and what it has gathered so far.
class Collector {
 public:
  Collector(std::string root, base::Output& warnings)
      : root_(std::move(root)), warnings_(warnings) {}

  base::Result<std::vector<DeployFile>> run() {
    auto info = platform::statPath(root_);
    if (!info) return base::fail(info.error());
    if (info->type != platform::FileType::Directory) return files_;
    if (isSkippedDirectory(baseName(root_))) return files_;
    auto resolved = platform::realPath(root_);
    if (!resolved) return base::fail(resolved.error());
    resolvedRoot_ = *resolved;
    if (auto walked = walkDirectory(root_, ""); !walked) return base::fail(walked.error());
    return std::move(files_);
  }

 private:
  // Returns false in the value when a limit stopped the walk.
  base::Result<bool> walkDirectory(const std::string& path, const std::string& relative) {
    auto entries = platform::listDirectory(path);
    if (!entries) return base::fail(entries.error());
    for (const platform::DirEntry& entry : *entries) {
      std::string childPath = joinPath(path, entry.name);
      std::string childRelative = relative.empty() ? entry.name : relative + "/" + entry.name;
      base::Result<bool> keepGoing = true;
      if (entry.type == platform::FileType::Directory) {
        if (isSkippedDirectory(entry.name)) continue;
        keepGoing = walkDirectory(childPath, childRelative);
      } else {
        keepGoing = visitFile(entry, childPath, childRelative);
      }
      if (!keepGoing || !*keepGoing) return keepGoing;
    }
    return true;
  }

  base::Result<bool> visitFile(const platform::DirEntry& entry, const std::string& path,
                               const std::string& relative) {
    if (shouldSkip(entry.name)) return true;
    // Only regular files are read, links followed: a FIFO would block the
    // read forever and a device has no end.
    auto info = platform::statPath(path);
    if (!info || info->type != platform::FileType::Regular) return true;
    if (entry.type == platform::FileType::Symlink && !linkStaysInside(path)) {
      warnings_ << "Warning: skipping " << relative
                << ": link points outside the deployed directory\n";
      return true;
    }
    if (!base::isValidUtf8(relative)) return skipNotUtf8(relative);
    if (isBinary(path)) return true;
    // Judge the size before reading, so a huge file is never loaded.
    if (totalSize_ + info->size > maxTotalSz) return stopForSize();
    auto content = platform::readFile(path, maxTotalSz - totalSize_);
    if (!content) {
      const auto* fileError = content.error().findInChain<platform::FileError>();
      if (fileError && fileError->errnum == EFBIG) return stopForSize();  // it grew meanwhile
      return base::failWrapped("reading " + path, content.error());
    }
    if (!base::isValidUtf8(*content)) return skipNotUtf8(relative);
    totalSize_ += content->size();
    files_.push_back(DeployFile{relative, std::move(*content)});
    if (files_.size() == maxFiles) {
      warnings_ << base::format("Warning: more than %zu files, stopping at %zu\n", maxFiles,
                                maxFiles);
      return false;
    }
    return true;
  }

  bool linkStaysInside(const std::string& path) const {
    auto target = platform::realPath(path);
    return target && isInside(*target, resolvedRoot_);
  }

  bool skipNotUtf8(const std::string& relative) {
    warnings_ << "Warning: skipping " << relative << ": not UTF-8 text\n";
    return true;
  }

  bool stopForSize() {
    warnings_ << "Warning: total size exceeds 5MB, stopping\n";
    return false;
  }

  std::string root_;
  std::string resolvedRoot_;
  base::Output& warnings_;
  std::vector<DeployFile> files_;
  size_t totalSize_ = 0;
};

}  // namespace

bool shouldSkip(std::string_view name) {
  return name == ".DS_Store" || name == ".env" || name.starts_with(".env.") ||
         name.ends_with(".pyc");
}

bool isBinary(const std::string& path) {
  auto prefix = platform::readPrefix(path, sniffSize);
  if (!prefix) return true;
  return prefix->find('\0') != std::string::npos;
}

base::Result<std::vector<DeployFile>> collectFiles(const std::string& dir, base::Output& warnings) {
  return Collector(dir, warnings).run();
}

}  // namespace cli
