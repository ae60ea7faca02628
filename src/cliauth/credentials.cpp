#include "cliauth/credentials.h"

#include "base/json.h"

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
  auto value = json::parse(document);
  if (!value) return base::fail(value.error());
  Credentials credentials;
  auto decoded = json::decodeObject(
      *value, {json::text("host", credentials.Host), json::text("token", credentials.Token)});
  if (!decoded) return base::fail(decoded.error());
  return credentials;
}

bool isUnusableCredentialFile(const base::Error& loadError) {
  const std::string& message = loadError.message();
  return message.starts_with("read credentials: ") || message.starts_with("parse credentials: ");
}

base::Result<std::string> CredentialStore::configDir() const {
  auto home = home_();
  if (!home) return base::failWrapped("get home directory", home.error());
  std::string dir = *home + "/.config/plovex";
  if (auto made = platform::makeDirectories(dir, dirMode); !made) {
    return base::failWrapped("create config directory", made.error());
  }
  return dir;
}

base::Result<std::string> CredentialStore::Path() const {
  auto dir = configDir();
  if (!dir) return dir;
  return *dir + "/credentials.json";
}

base::Result<std::optional<Credentials>> CredentialStore::Load(base::Output* warnings) const {
  auto path = Path();
  if (!path) return base::fail(path.error());
  // A credential file is a few hundred bytes; a huge one is not ours.
  platform::FileInfo opened;
  auto bytes = platform::readFile(*path, maxCredentialFileSize, &opened);
  if (!bytes) {
    if (platform::isNotFound(bytes.error())) return std::optional<Credentials>();
    return base::failWrapped("read credentials", bytes.error());
  }
  if (warnings != nullptr && (opened.permissions & 0044) != 0) {
    *warnings << "Warning: " << *path << " is readable by other users (run: chmod 600 " << *path
              << ")\n";
  }
  auto credentials = parseCredentials(*bytes);
  if (!credentials) return base::failWrapped("parse credentials", credentials.error());
  return std::optional<Credentials>(std::move(*credentials));
}

base::Result<void> CredentialStore::Save(const Credentials& credentials) const {
  auto path = Path();
  if (!path) return base::fail(path.error());
  auto written =
      platform::writeFileAtomic(*path, serializeCredentials(credentials), fileMode, writeOps_);
  if (!written) return base::failWrapped("write credentials", written.error());
  return {};
}

base::Result<void> CredentialStore::Delete() const {
  auto path = Path();
  if (!path) return base::fail(path.error());
  auto removed = platform::removeFile(*path);
  if (!removed && !platform::isNotFound(removed.error())) {
    return base::failWrapped("remove credentials", removed.error());
  }
  return {};
}

}  // namespace cliauth
