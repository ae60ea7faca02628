#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

// Carried by file-system errors so callers can tell "does not exist" apart.
struct FileError {
  int errnum;
};

bool isNotFound(const base::Error& error);

enum class FileType { Regular, Directory, Symlink, Other };

struct FileInfo {
  FileType type = FileType::Other;
  uint64_t size = 0;
};

struct DirEntry {
  std::string name;
  FileType type;  // as the entry itself is: a link is Symlink, not followed
};

// stat (following links) and lstat (not following).
base::Result<FileInfo> statPath(const std::string& path);
base::Result<FileInfo> lstatPath(const std::string& path);

// The directory's entries in ascending byte order of their names, without
// "." and "..".
base::Result<std::vector<DirEntry>> listDirectory(const std::string& path);

// The absolute path with every link resolved (realpath).
base::Result<std::string> realPath(const std::string& path);

// Up to `limit` bytes from the start of the file.
base::Result<std::string> readPrefix(const std::string& path, size_t limit);

// The whole file. Stops with an error once more than `limit` bytes have
// been read, so a file that grows behind our back cannot exhaust memory.
base::Result<std::string> readFile(const std::string& path, size_t limit = SIZE_MAX);

// mkdir -p with the given mode for every directory it creates; existing
// directories keep their permissions.
base::Result<void> makeDirectories(const std::string& path, mode_t mode);

// Removes a file; a missing file is an error that isNotFound() recognises.
base::Result<void> removeFile(const std::string& path);

// The system calls that writeFileAtomic makes, replaceable so that tests can
// make a write fail part-way through.
struct AtomicWriteOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
const AtomicWriteOps& realAtomicWriteOps();

// Replaces the file at `path` as a whole: the data goes to a fresh temporary
// file (created with `mode`) in the same directory, is flushed to disk and
// renamed over the target. Readers see either the old or the new content,
// never a mix. When `path` is a symbolic link, the file it points to is
// replaced and the link stays.
base::Result<void> writeFileAtomic(const std::string& path, const std::string& data, mode_t mode,
                                   const AtomicWriteOps& ops = realAtomicWriteOps());

}  // namespace platform
