/*
 * Wraps Linux file calls so that a failure comes back as an error naming the operation and path
 * and carrying the errno, which isNotFound and isNotEmpty look for. A directory walk lists names
 * from an open descriptor and opens each entry relative to it; an entry opened only as a reference
 * has to pass through reopenForReading before its content can be read. Atomic writes resolve links
 * first, fill a temporary file beside the target and rename it into place.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/try.h"

namespace platform {

namespace {

base::Error fileError(const char* op, const std::string& path, int errnum) {
  return base::Error::withPayload(std::string(op) + " " + path + ": " + std::strerror(errnum),
                                  FileError{errnum});
}

FileType typeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::Regular;
  if (S_ISDIR(mode)) return FileType::Directory;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

FileInfo infoOf(const struct stat& st) {
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
  // becomes 0644. Device and inode together are the identity that reopenForReading compares.
  return FileInfo{typeOf(st.st_mode), static_cast<uint64_t>(st.st_size),
                  static_cast<uint32_t>(st.st_mode & 07777), static_cast<uint64_t>(st.st_dev),
                  static_cast<uint64_t>(st.st_ino)};
}

base::Result<FileInfo> infoOfDescriptor(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return base::fail(fileError("stat", path, errno));
  return infoOf(st);
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

base::Result<Descriptor> openForReading(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return base::fail(fileError("open", path, errno));
  return Descriptor(fd);
}

// Reads until `want` bytes or end of file; a read error is reported.
base::Result<void> readInto(int fd, const std::string& path, std::string& out, size_t want) {
  char buffer[65536];
  // `want` is the total size of `out`, not a count of further bytes. Short reads simply go round
  // again.
  while (out.size() < want) {
    size_t chunk = std::min(sizeof buffer, want - out.size());
    ssize_t n = ::read(fd, buffer, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(fileError("read", path, errno));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return {};
}

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".".
std::string parentDirectory(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Without this check, self-assignment would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

// The caller takes over closing; the -1 left behind makes the destructor do nothing.
int Descriptor::release() { return std::exchange(fd_, -1); }

bool isNotFound(const base::Error& error) {
  const FileError* fe = error.findInChain<FileError>();
  return fe != nullptr && fe->errnum == ENOENT;
}

base::Result<FileInfo> statPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return base::fail(fileError("stat", path, errno));
  return infoOf(st);
}

base::Result<std::string> realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result itself, so it is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return base::fail(fileError("realpath", path, errno));
  std::string result(resolved);
  ::free(resolved);
  return result;
}

// Follows a link in the last component, which openDirectoryAt refuses.
base::Result<Descriptor> openDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::fail(fileError("open", path, errno));
  return Descriptor(fd);
}

// Needs a descriptor opened for reading, not one from openEntryAt. Reading starts at the
// descriptor's current position and leaves it at the end, so a second call on the same descriptor
// would not list the entries again.
base::Result<std::vector<ListedEntry>> listEntries(const Descriptor& dir, const std::string& path) {
  // Read straight from the descriptor: a directory stream would first copy
  // it, check it and rewind it, five more system calls for every directory
  // of a walk through thousands.
  alignas(struct dirent64) char buffer[32768];
  std::vector<ListedEntry> entries;
  for (;;) {
    ssize_t n = ::getdents64(dir.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail(fileError("readdir", path, errno));
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ent = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Records vary in length, so the step comes from the record itself. It is taken before the
      // skip below, or "." would be looked at forever.
      at += ent->d_reclen;
      std::string_view name = ent->d_name;
      if (name == "." || name == "..") continue;
      // Some file systems do not fill in the type; Unknown tells the caller to find out by opening
      // the entry. A symbolic link counts as Other, even one to a directory.
      ListedType type = ent->d_type == DT_DIR       ? ListedType::Directory
                        : ent->d_type == DT_UNKNOWN ? ListedType::Unknown
                                                    : ListedType::Other;
      entries.push_back(ListedEntry{std::string(name), type});
    }
  }
  // The kernel gives no useful order; sorting by bytes makes the result repeatable.
  std::sort(entries.begin(), entries.end(),
            [](const ListedEntry& a, const ListedEntry& b) { return a.name < b.name; });
  return entries;
}

namespace {

base::Result<OpenedEntry> openPathAt(const Descriptor& dir, const std::string& name,
                                     const std::string& path, int extraFlags) {
  // O_PATH only refers to the object: it needs no read permission on it and does not set off a
  // FIFO or device. With O_NOFOLLOW a link yields the link itself, so the info says Symlink.
  Descriptor fd(::openat(dir.get(), name.c_str(), O_PATH | O_CLOEXEC | extraFlags));
  if (fd.get() < 0) return base::fail(fileError("open", path, errno));
  PLOVEX_TRY_ASSIGN(auto info, infoOfDescriptor(fd.get(), path));
  return OpenedEntry{std::move(fd), info};
}

}  // namespace

base::Result<OpenedEntry> openEntryAt(const Descriptor& dir, const std::string& name,
                                      const std::string& path) {
  return openPathAt(dir, name, path, O_NOFOLLOW);
}

base::Result<OpenedEntry> openDirectoryAt(const Descriptor& dir, const std::string& name,
                                          const std::string& path) {
  // O_DIRECTORY is checked before anything is opened, so a FIFO or device
  // put in the directory's place is refused without being touched, and
  // O_NOFOLLOW refuses a link.
  Descriptor fd(::openat(dir.get(), name.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return base::fail(fileError("open", path, errno));
  PLOVEX_TRY_ASSIGN(auto info, infoOfDescriptor(fd.get(), path));
  return OpenedEntry{std::move(fd), info};
}

base::Result<OpenedEntry> openLinkTargetAt(const Descriptor& dir, const std::string& name,
                                           const std::string& path) {
  // Without O_NOFOLLOW the info describes the link's target; a dangling link fails with ENOENT,
  // which isNotFound recognises.
  return openPathAt(dir, name, path, 0);
}

base::Result<Descriptor> reopenForReading(const OpenedEntry& entry, const std::string& path) {
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (entry.info.type == FileType::Directory) flags |= O_DIRECTORY;
  // Through the descriptor's own link in /proc: the object already opened,
  // not whatever the name leads to now. The identity check below guards
  // against anything that is not.
  Descriptor fd(::open(procPath(entry.fd.get()).c_str(), flags));
  if (fd.get() < 0) return base::fail(fileError("open", path, errno));
  PLOVEX_TRY_ASSIGN(auto info, infoOfDescriptor(fd.get(), path));
  // Both numbers are needed, since inode numbers repeat across file systems.
  if (info.device != entry.info.device || info.inode != entry.info.inode) {
    return base::fail(fileError("open", path, ESTALE));
  }
  return fd;
}

base::Result<FileInfo> describe(const Descriptor& fd, const std::string& path) {
  return infoOfDescriptor(fd.get(), path);
}

base::Result<std::string> descriptorPath(const Descriptor& fd) {
  char buffer[PATH_MAX];
  std::string link = procPath(fd.get());
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n < 0) return base::fail(fileError("readlink", link, errno));
  // readlink cuts a long path without saying so, so a completely filled buffer is treated as too
  // long.
  if (static_cast<size_t>(n) == sizeof buffer) {
    return base::fail(fileError("readlink", link, ENAMETOOLONG));
  }
  return std::string(buffer, static_cast<size_t>(n));
}

// May return fewer bytes than asked for; zero means end of file when `size` is not zero.
base::Result<size_t> readSome(const Descriptor& fd, char* buffer, size_t size,
                              const std::string& path) {
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return base::fail(fileError("read", path, errno));
  }
}

base::Result<std::string> readFile(const std::string& path, size_t limit, FileInfo* opened) {
  PLOVEX_TRY_ASSIGN(auto fd, openForReading(path));
  std::string out;
  struct stat st;
  // The size is only a hint for reserving, capped by `limit`; files in /proc report zero yet have
  // content. If fstat fails, reading goes on and `*opened` stays as the caller left it.
  if (::fstat(fd.get(), &st) == 0) {
    if (opened != nullptr) *opened = infoOf(st);
    if (st.st_size > 0) out.reserve(std::min(static_cast<size_t>(st.st_size), limit));
  }
  // One byte beyond the limit tells a full file from an oversized one: with limit 10, a 10-byte
  // file passes, while an 11th byte gives EFBIG. SIZE_MAX is kept as it is because adding one
  // would wrap to zero and read nothing.
  size_t want = limit == SIZE_MAX ? SIZE_MAX : limit + 1;
  PLOVEX_TRY(readInto(fd.get(), path, out, want));
  if (out.size() > limit) return base::fail(fileError("read", path, EFBIG));
  return out;
}

base::Result<void> makeDirectories(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return base::fail(fileError("mkdir", path, ENOTDIR));
  }
  std::string parent = parentDirectory(path);
  // Recursion climbs to the nearest existing ancestor, then creates downwards: for "a/b/c" with
  // only "a" present, "a/b" is made first.
  if (parent != path && parent != "." && parent != "/") {
    PLOVEX_TRY(makeDirectories(parent, mode));
  }
  // EEXIST is accepted because another process may have created the directory since the stat
  // above. A plain file also gives EEXIST, hence the check that follows.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    return base::fail(fileError("mkdir", path, errno));
  }
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return base::fail(fileError("mkdir", path, ENOTDIR));
  }
  return {};
}

base::Result<void> removeEmptyDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return base::fail(fileError("remove", path, errno));
  return {};
}

bool isNotEmpty(const base::Error& error) {
  const FileError* fe = error.findInChain<FileError>();
  // POSIX lets rmdir report a directory with contents by either number.
  return fe != nullptr && (fe->errnum == ENOTEMPTY || fe->errnum == EEXIST);
}

base::Result<void> removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return base::fail(fileError("remove", path, errno));
  return {};
}

// Follows links in the last component so that a later rename replaces the file and not the link to
// it. A path that does not exist is returned as it stands, ready to be created.
base::Result<std::string> resolveWriteTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return base::fail(fileError("readlink", current, errno));
    std::string target(buffer, static_cast<size_t>(n));
    // A relative target counts from the link's own directory: "conf/a" pointing to "../data/b"
    // gives "conf/../data/b".
    current = target.starts_with('/') ? target : parentDirectory(current) + "/" + target;
  }
  return base::fail(fileError("resolve", path, ELOOP));
}

const AtomicWriteOps& realAtomicWriteOps() {
  static const AtomicWriteOps ops{::write, ::fsync, ::rename};
  return ops;
}

// Until the rename, the target keeps its old content, and a failure up to then removes the
// temporary file. The permissions come from `mode`, not from the file being replaced.
base::Result<void> writeFileAtomic(const std::string& path, const std::string& data, mode_t mode,
                                   const AtomicWriteOps& ops) {
  PLOVEX_TRY_ASSIGN(auto target, resolveWriteTarget(path));
  std::string dir = parentDirectory(target);
  std::string name = target.substr(target.find_last_of('/') + 1);
  // It lies in the target's directory because rename cannot cross file systems. mkstemp overwrites
  // the X's in place, so `temp` then holds the real name.
  std::string temp = dir + "/." + name + ".tmp-XXXXXX";

  Descriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return base::fail(fileError("create", temp, errno));
  // Callers build the error first, so unlink cannot disturb the errno it reports.
  auto discard = [&](base::Error error) {
    ::unlink(temp.c_str());
    return base::fail(std::move(error));
  };
  // mkstemp creates the file for its owner alone; fchmod then sets `mode` exactly, unaffected by
  // the umask.
  if (::fchmod(fd.get(), mode) != 0) return discard(fileError("chmod", temp, errno));

  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ops.write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return discard(fileError("write", temp, errno));
    }
    // Bytes are still left here, so retrying on zero could loop forever.
    if (n == 0) return discard(fileError("write", temp, EIO));
    written += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (ops.fsync(fd.get()) != 0) return discard(fileError("sync", temp, errno));
  // release() comes first so that the destructor does not close the same number again.
  if (::close(fd.release()) != 0) return discard(fileError("close", temp, errno));
  if (ops.rename(temp.c_str(), target.c_str()) != 0) {
    return discard(fileError("rename", temp + " to " + target, errno));
  }
  // Make the rename itself durable; a failure here cannot undo it.
  if (int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return {};
}

}  // namespace platform
