/*
 * Keeps the link file of a folder: encodes and decodes its JSON, and reads, writes and removes it
 * on disk. Reading goes down step by step, from the folder to the link folder to the file, and
 * checks the type of the last two before any content is read. Decoding accepts just two members,
 * whose texts must pass the host and instance checks. Writing and removing begin with the same
 * check of the link folder.
 */
#include "cli/link_file.h"

#include <algorithm>

#include "base/json.h"
#include "base/quote.h"
#include "base/try.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr mode_t linkFolderMode = 0755;
constexpr mode_t linkFileMode = 0644;

// Compares ranges instead of calling std::isalnum, whose answer depends on the locale and which is
// undefined for negative char values.
bool isAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "dir" without trailing slashes, so that joined paths read cleanly ("/"
// stays itself).
std::string trimmedDir(const std::string& dir) {
  // "app//" becomes "app" and "///" becomes "/", because the last character is never dropped.
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string joined(const std::string& dir, std::string_view name) {
  std::string d = trimmedDir(dir);
  // "app/" and ".plovex" give "app/.plovex"; for "/" no second slash is added, giving "/.plovex".
  if (d != "/") d += '/';
  return d + std::string(name);
}

base::Result<Link> linkFromMembers(const json::Value& root) {
  if (root.kind() != json::Kind::Object) return base::fail("not a JSON object");
  std::optional<std::string> host;
  std::optional<std::string> instance;
  for (const json::Member& member : root.members()) {
    // Points at the slot the member fills and stays null for an unknown key, which is refused.
    std::optional<std::string>* target = nullptr;
    if (member.key == "host") target = &host;
    if (member.key == "instance") target = &instance;
    if (target == nullptr) return base::fail("a member other than \"host\" and \"instance\"");
    // A filled slot means a repeated key: {"host":"a","host":"b"} fails rather than letting the
    // last one win. The key quoted here is already known to be one of the two names, so the
    // message carries no text of the file's own.
    if (target->has_value()) {
      return base::fail(base::quote(member.key) + " given twice");
    }
    if (member.value.kind() != json::Kind::String) {
      return base::fail(base::quote(member.key) + " is not a text");
    }
    *target = std::string(member.value.text());
  }
  if (!host) return base::fail("no \"host\"");
  if (!instance) return base::fail("no \"instance\"");
  if (!isLinkableHost(*host)) return base::fail("\"host\" is not a host name");
  if (!isLinkableInstance(*instance)) return base::fail("\"instance\" is not an instance ID");
  return Link{std::move(*host), std::move(*instance)};
}

// The entry `name` of `dir` opened without following a link; none when it
// does not exist.
base::Result<std::optional<platform::OpenedEntry>> openIfPresent(const platform::Descriptor& dir,
                                                                 const std::string& name,
                                                                 const std::string& path) {
  auto entry = platform::openEntryAt(dir, name, path);
  if (!entry) {
    // Only a missing entry counts as none. Other failures, such as a refused permission, stay
    // errors, so that an unreadable link is not taken for an absent one.
    if (platform::isNotFound(entry.error())) return std::nullopt;
    return base::fail(entry.error());
  }
  return std::optional<platform::OpenedEntry>(std::move(*entry));
}

base::Result<std::string> readBounded(const platform::OpenedEntry& entry, const std::string& path) {
  PLOVEX_TRY_ASSIGN(auto fd, platform::reopenForReading(entry, path));
  std::string text;
  char buffer[1024];
  // The limit is tested before each read of up to 1024 bytes. A file of exactly 4096 bytes gets
  // one more read, which finds the end and returns the text; one of 4097 leaves the loop and
  // fails. The text held never passes 5120 bytes.
  while (text.size() <= maxLinkFileBytes) {
    PLOVEX_TRY_ASSIGN(auto n, platform::readSome(fd, buffer, sizeof buffer, path));
    if (n == 0) return text;
    text.append(buffer, n);
  }
  return base::fail(path + " is larger than " + std::to_string(maxLinkFileBytes) + " bytes");
}

}  // namespace

std::string linkFolderPath(const std::string& dir) { return joined(dir, linkFolderName); }

std::string linkFilePath(const std::string& dir) {
  return joined(linkFolderPath(dir), linkFileName);
}

bool isLinkableInstance(std::string_view instance) {
  // The empty case must go first, since front() needs a character. The test of the first character
  // refuses a text such as "-x", which the set of allowed characters alone would let through.
  if (instance.empty() || instance.size() > maxLinkedInstanceLength) return false;
  if (!isAsciiAlnum(instance.front())) return false;
  return std::ranges::all_of(instance,
                             [](char c) { return isAsciiAlnum(c) || c == '-' || c == '_'; });
}

bool isLinkableHost(std::string_view host) {
  if (host.empty() || host.size() > maxLinkedHostLength) return false;
  // Bytes of 0x80 and above fail either way: as negative values where char is signed, and at the
  // 0x7f bound where it is not. A colon passes, so "localhost:8080" is accepted.
  return std::ranges::all_of(host, [](char c) {
    return c > ' ' && c < 0x7f && c != '/' && c != '\\' && c != '@' && c != '#';
  });
}

std::string encodeLink(const Link& link) {
  std::string text = "{\"host\":";
  // Host and instance go through appendString for quoting, because a host that passes
  // isLinkableHost may still contain a quotation mark. Host "localhost:8080" and instance "ab12"
  // give {"host":"localhost:8080","instance":"ab12"}.
  json::appendString(text, link.host);
  text += ",\"instance\":";
  json::appendString(text, link.instance);
  text += "}\n";
  return text;
}

base::Result<Link> decodeLink(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return base::fail("not JSON");
  return linkFromMembers(*doc);
}

namespace {

// The link folder of `dir`, opened without following a link; none when
// absent. Anything but a directory there is an error: through a folder that
// is a link, a read, write or removal would reach elsewhere.
base::Result<std::optional<platform::OpenedEntry>> openLinkFolder(const std::string& dir) {
  std::string folderPath = linkFolderPath(dir);
  // A missing `dir` is an error here, while a missing link folder inside it is just none.
  PLOVEX_TRY_ASSIGN(auto root, platform::openDirectory(dir));
  PLOVEX_TRY_ASSIGN(auto folder, openIfPresent(root, std::string(linkFolderName), folderPath));
  if (folder && folder->info.type != platform::FileType::Directory) {
    return base::fail(folderPath + " is not a directory");
  }
  return folder;
}

// The link file in the opened link folder of `dir`, without following a
// link; none when absent, an error when it is not a regular file.
base::Result<std::optional<platform::OpenedEntry>> openLinkFile(const platform::OpenedEntry& folder,
                                                                const std::string& dir) {
  std::string filePath = linkFilePath(dir);
  PLOVEX_TRY_ASSIGN(auto folderFd, platform::reopenForReading(folder, linkFolderPath(dir)));
  PLOVEX_TRY_ASSIGN(auto file, openIfPresent(folderFd, std::string(linkFileName), filePath));
  if (file && file->info.type != platform::FileType::Regular) {
    return base::fail(filePath + " is not a regular file");
  }
  return file;
}

}  // namespace

// None means that the link folder or the file is absent. A file that exists but does not decode is
// an error, so a damaged link is reported instead of ignored.
base::Result<std::optional<Link>> readLink(const std::string& dir) {
  std::string filePath = linkFilePath(dir);
  PLOVEX_TRY_ASSIGN(auto folder, openLinkFolder(dir));
  if (!folder) return std::nullopt;
  PLOVEX_TRY_ASSIGN(auto file, openLinkFile(*folder, dir));
  if (!file) return std::nullopt;
  PLOVEX_TRY_ASSIGN(auto text, readBounded(*file, filePath));
  auto link = decodeLink(text);
  // decodeLink knows only the text, so the path is added here.
  if (!link) return base::fail(filePath + " is not a link file: " + link.error().message());
  return std::optional<Link>(std::move(*link));
}

base::Result<void> writeLink(const std::string& dir, const Link& link) {
  std::string folderPath = linkFolderPath(dir);
  PLOVEX_TRY_ASSIGN(auto folder, openLinkFolder(dir));
  if (!folder) {
    PLOVEX_TRY(platform::makeDirectories(folderPath, linkFolderMode));
  } else {
    // The atomic write would replace what a link points to; a link file
    // planted as a symbolic link must not steer our write elsewhere.
    PLOVEX_TRY(openLinkFile(*folder, dir));
  }
  return platform::writeFileAtomic(linkFilePath(dir), encodeLink(link), linkFileMode);
}

base::Result<bool> removeLink(const std::string& dir) {
  std::string folderPath = linkFolderPath(dir);
  PLOVEX_TRY_ASSIGN(auto folder, openLinkFolder(dir));
  if (!folder) return false;
  bool removed = true;
  if (auto gone = platform::removeFile(linkFilePath(dir)); !gone) {
    if (!platform::isNotFound(gone.error())) return base::fail(gone.error());
    // A missing file does not end the work: the folder is still tried, so an empty link folder
    // left behind goes too, while the result says there was no link.
    removed = false;
  }
  if (auto gone = platform::removeEmptyDirectory(folderPath); !gone) {
    const base::Error& e = gone.error();
    // A folder that still holds other files is left in place, and that counts as success.
    if (!platform::isNotFound(e) && !platform::isNotEmpty(e)) return base::fail(e);
  }
  return removed;
}

}  // namespace cli
