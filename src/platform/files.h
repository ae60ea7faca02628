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
  uint32_t permissions = 0;  // the mode's permission bits (e.g. 0644)
  // Which object it is: two opens of the same object agree on both.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// An open descriptor, closed when it goes away.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

// An object opened from a directory entry, judged by fstat on the
// descriptor itself, so what is judged is what is later read.
struct OpenedEntry {
  Descriptor fd;
  FileInfo info;
};

// stat, following links.
base::Result<FileInfo> statPath(const std::string& path);

// The absolute path with every link, "." and ".." resolved.
base::Result<std::string> realPath(const std::string& path);

// Descriptor-based walking: each entry is opened relative to its parent's
// descriptor, so renaming or swapping entries elsewhere cannot steer later
// opens. `path` arguments serve error messages only.

// Opens a directory for listing, following links (for the directory the
// user named).
base::Result<Descriptor> openDirectory(const std::string& path);
// What the listing says an entry is, without looking at the entry itself:
// a hint that may be unknown (some file systems do not say) or out of date
// by the time the entry is opened.
enum class ListedType { Unknown, Directory, Other };
struct ListedEntry {
  std::string name;
  ListedType type = ListedType::Unknown;
};
// The entries of a directory opened for listing and not listed before,
// ascending by bytes, without "." and "..", each with its listed type.
base::Result<std::vector<ListedEntry>> listEntries(const Descriptor& dir, const std::string& path);
// Opens the entry itself without reading it and without following a link
// (a link is opened as a link): no side effects, even for a FIFO or device.
base::Result<OpenedEntry> openEntryAt(const Descriptor& dir, const std::string& name,
                                      const std::string& path);
// Opens the entry for listing if it is a directory, and fails without
// touching it if it is anything else, a link included.
base::Result<OpenedEntry> openDirectoryAt(const Descriptor& dir, const std::string& name,
                                          const std::string& path);
// Opens what a link entry points to, without reading it.
base::Result<OpenedEntry> openLinkTargetAt(const Descriptor& dir, const std::string& name,
                                           const std::string& path);
// Opens the very object `entry` holds for reading (a directory for listing).
// Fails when it cannot be opened or when the object is no longer the same.
base::Result<Descriptor> reopenForReading(const OpenedEntry& entry, const std::string& path);
// What fstat says of an open object.
base::Result<FileInfo> describe(const Descriptor& fd, const std::string& path);
// Where an open object lies now, with every link resolved.
base::Result<std::string> descriptorPath(const Descriptor& fd);
// Reads up to `size` bytes; 0 at end of file.
base::Result<size_t> readSome(const Descriptor& fd, char* buffer, size_t size,
                              const std::string& path);

// The whole file. Stops with an error once more than `limit` bytes have
// been read, so a file that grows behind our back cannot exhaust memory.
// When `opened` is given, it receives what fstat says of the opened file.
base::Result<std::string> readFile(const std::string& path, size_t limit = SIZE_MAX,
                                   FileInfo* opened = nullptr);

// mkdir -p with the given mode for every directory it creates; existing
// directories keep their permissions.
base::Result<void> makeDirectories(const std::string& path, mode_t mode);

// Removes a file; a missing file is an error that isNotFound() recognises.
base::Result<void> removeFile(const std::string& path);

// Removes a directory if it is empty: a missing one is an error that
// isNotFound() recognises, one that holds entries an error for isNotEmpty().
base::Result<void> removeEmptyDirectory(const std::string& path);

// Whether removeEmptyDirectory() failed because the directory holds entries.
bool isNotEmpty(const base::Error& error);

// Where a write to `path` really lands: the final target of a chain of
// symbolic links (which may not exist yet), or `path` itself.
base::Result<std::string> resolveWriteTarget(const std::string& path);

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
