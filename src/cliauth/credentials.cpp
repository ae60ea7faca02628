/*
 * Stores one sign-in as a small JSON file, and finds, reads, replaces or removes it. Path, Load,
 * Save and Delete first resolve the current place through configDir, which also creates the
 * directory, and may then turn to the old place given by legacyPath. Loading falls back there when
 * the current file is absent; saving and deleting clear it. A read or parse failure carries an
 * UnusableCredentialFile, from which the user's warning is built.
 */
#include "cliauth/credentials.h"

#include <sys/stat.h>

#include <cstring>

#include "base/json.h"
#include "base/terminal_text.h"
#include "base/try.h"

namespace cliauth {

namespace {

constexpr mode_t dirMode = 0700;
constexpr mode_t fileMode = 0600;
constexpr size_t maxCredentialFileSize = 1 << 20;

}  // namespace

std::string serializeCredentials(const Credentials& credentials) {
  std::string out = "{\n  \"host\": ";
  json::appendString(out, credentials.Host);
  out += ",\n  \"token\": ";
  json::appendString(out, credentials.Token);
  out += "\n}";
  return out;
}

base::Result<Credentials> parseCredentials(std::string_view document) {
  PLOVEX_TRY_ASSIGN(auto value, json::parse(document));
  Credentials credentials;
  PLOVEX_TRY(json::decodeObject(
      value, {json::text("host", credentials.Host), json::text("token", credentials.Token)}));
  return credentials;
}

bool isUnusableCredentialFile(const base::Error& loadError) {
  return loadError.payload<UnusableCredentialFile>() != nullptr;
}

std::string unusableFileWarning(const base::Error& loadError) {
  const auto* unusable = loadError.payload<UnusableCredentialFile>();
  if (unusable == nullptr) return "";
  // The path may come from the environment and the reason quotes the file.
  return "Warning: ignoring " + base::inertLine(unusable->path) + ": " +
         base::inertLine(unusable->reason) + " (run: plovex-cli login)\n";
}

namespace {

constexpr std::string_view fileName = "/credentials.json";

// lstat looks at the link itself, so a link whose target is missing still counts as existing. Any
// lstat failure, even a denied lookup, counts as absent.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Why a read failed, without the path the message already names.
std::string readFailureReason(const base::Error& error) {
  if (const auto* file = error.findInChain<platform::FileError>()) {
    return std::strerror(file->errnum);
  }
  return error.message();
}

// Removes the file and, when it is a symbolic link, the file the link leads
// to first; what is already gone is no failure.
base::Result<void> removeWithTarget(const std::string& path) {
  // The target is resolved before anything is removed, because a removed link can no longer be
  // followed.
  PLOVEX_TRY_ASSIGN(auto target,
                    base::withContext("remove credentials", platform::resolveWriteTarget(path)));
  // With a link /a leading to /b, /b goes first; if that fails, the link stays and a later call
  // can still find the target.
  for (const std::string& victim : {target, path}) {
    auto removed = platform::removeFile(victim);
    if (!removed && !platform::isNotFound(removed.error())) {
      return base::failWrapped("remove credentials", removed.error());
    }
    // When both names are the same, the first pass has done the work.
    if (target == path) break;
  }
  return {};
}

}  // namespace

base::Result<std::string> CredentialStore::configDir() const {
  std::string dir;
  // A relative XDG_CONFIG_HOME is invalid by its own convention, so it is
  // ignored as if unset.
  if (configHome_ && configHome_->starts_with('/')) {
    dir = *configHome_ + "/plovex";
  } else {
    PLOVEX_TRY_ASSIGN(auto home, base::withContext("get home directory", home_()));
    dir = home + "/.config/plovex";
  }
  PLOVEX_TRY(base::withContext("create config directory", platform::makeDirectories(dir, dirMode)));
  return dir;
}

base::Result<std::string> CredentialStore::currentPath() const {
  PLOVEX_TRY_ASSIGN(auto dir, configDir());
  return dir + std::string(fileName);
}

std::optional<std::string> CredentialStore::legacyPath() const {
  if (!configHome_ || !configHome_->starts_with('/')) return std::nullopt;
  // A failed home lookup just means no old place: with an absolute XDG_CONFIG_HOME the store works
  // without a home directory.
  auto home = home_();
  if (!home) return std::nullopt;
  std::string legacy = *home + "/.config/plovex" + std::string(fileName);
  // The two strings are equal when XDG_CONFIG_HOME is the home directory plus "/.config". Without
  // this test, Save would then remove the file it has just written.
  if (legacy == *configHome_ + "/plovex" + std::string(fileName)) return std::nullopt;
  return legacy;
}

base::Result<std::string> CredentialStore::Path() const {
  PLOVEX_TRY_ASSIGN(auto path, currentPath());
  if (!exists(path)) {
    if (auto legacy = legacyPath(); legacy && exists(*legacy)) return *legacy;
  }
  return path;
}

base::Result<std::optional<Credentials>> CredentialStore::Load(cli::TextOutput* warnings) const {
  PLOVEX_TRY_ASSIGN(auto path, currentPath());
  auto loaded = loadFrom(path, warnings);
  // Only an absent file leads to the old place. One that is unreadable or malformed returns its
  // error, so an older token is not silently used instead.
  if (loaded && !loaded->has_value()) {
    if (auto legacy = legacyPath()) return loadFrom(*legacy, warnings);
  }
  return loaded;
}

base::Result<std::optional<Credentials>> CredentialStore::loadFrom(
    const std::string& path, cli::TextOutput* warnings) const {
  // A credential file is a few hundred bytes; a huge one is not ours.
  platform::FileInfo opened;
  auto bytes = platform::readFile(path, maxCredentialFileSize, &opened);
  if (!bytes) {
    if (platform::isNotFound(bytes.error())) return std::optional<Credentials>();
    return base::fail(
        base::Error::withPayload("read credentials: " + bytes.error().message(),
                                 UnusableCredentialFile{path, readFailureReason(bytes.error())}));
  }
  // The mask joins group read (0040) and others read (0004): 0640 leaves 0040 and warns, 0600
  // leaves 0. A malformed file gets this warning too, since parsing comes later.
  if (warnings != nullptr && (opened.permissions & 0044) != 0) {
    *warnings << "Warning: " << cli::Inert::line(path)
              << " is readable by other users (run: chmod 600 " << cli::Inert::line(path) << ")\n";
  }
  auto credentials = parseCredentials(*bytes);
  if (!credentials) {
    return base::fail(
        base::Error::withPayload("parse credentials: " + credentials.error().message(),
                                 UnusableCredentialFile{path, credentials.error().message()}));
  }
  return std::optional<Credentials>(std::move(*credentials));
}

base::Result<void> CredentialStore::Save(const Credentials& credentials) const {
  PLOVEX_TRY_ASSIGN(auto path, currentPath());
  // Writing comes first, so a failed write leaves the old copy in place. If removing that copy
  // fails, Save reports an error although the new file is written.
  PLOVEX_TRY(base::withContext(
      "write credentials",
      platform::writeFileAtomic(path, serializeCredentials(credentials), fileMode, writeOps_)));
  // The copy at the old place has moved now.
  if (auto legacy = legacyPath()) return removeWithTarget(*legacy);
  return {};
}

base::Result<void> CredentialStore::Delete() const {
  PLOVEX_TRY_ASSIGN(auto path, currentPath());
  PLOVEX_TRY(removeWithTarget(path));
  // A copy left at the old place would be picked up by the next Load, as if the user were still
  // signed in.
  if (auto legacy = legacyPath()) return removeWithTarget(*legacy);
  return {};
}

}  // namespace cliauth
