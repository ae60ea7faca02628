#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/text_output.h"
#include "platform/files.h"

namespace cliauth {

// What a sign-in leaves behind: the host signed in to (as the user typed it,
// possibly with a port, no scheme) and the service's access token.
struct Credentials {
  std::string Host;
  std::string Token;
};

// The credential file's exact bytes: indented JSON, host then token, no
// newline after the closing brace.
std::string serializeCredentials(const Credentials& credentials);

// Reads any JSON layout: keys matched case-insensitively, others ignored,
// null or missing leaves a field empty.
base::Result<Credentials> parseCredentials(std::string_view document);

// Carried by a failed Load when a credential file exists but cannot be read
// or decoded: the file and why, in words for the user.
struct UnusableCredentialFile {
  std::string path;
  std::string reason;
};

// Whether a failed Load means a credential file exists but cannot be read or
// decoded (rather than, say, no home directory).
bool isUnusableCredentialFile(const base::Error& loadError);

// "Warning: ignoring <file>: <why> (run: plovex-cli login)" and a newline
// for such a failure; empty for any other.
std::string unusableFileWarning(const base::Error& loadError);

// The credential file: $XDG_CONFIG_HOME/plovex/credentials.json when that
// variable holds an absolute path, else ~/.config/plovex/credentials.json.
// A file found only at the latter place (where earlier versions kept it)
// is still read, and the next Save moves it. Every operation makes sure the
// directory exists (0700). Save replaces the file atomically with an
// owner-only (0600) file, so a failed save never loses the credentials that
// were there.
//
// A credential file that is a symbolic link (a dotfile manager's) is kept a
// link: Save writes the file it leads to, and Delete removes that file as
// well as the link, so no token stays behind anywhere Save put one.
class CredentialStore {
 public:
  using HomeLookup = std::function<base::Result<std::string>()>;

  explicit CredentialStore(
      HomeLookup home, const platform::AtomicWriteOps& writeOps = platform::realAtomicWriteOps())
      : home_(std::move(home)), writeOps_(writeOps) {}
  // `configHome`: the value of XDG_CONFIG_HOME, when set.
  CredentialStore(HomeLookup home, std::optional<std::string> configHome,
                  const platform::AtomicWriteOps& writeOps = platform::realAtomicWriteOps())
      : home_(std::move(home)), configHome_(std::move(configHome)), writeOps_(writeOps) {}

  base::Result<std::string> configDir() const;
  // The file in use: the current place's when it exists there, else the old
  // place's when it exists there, else the current place's.
  base::Result<std::string> Path() const;
  // No record and no error when there is no credential file. A file that
  // group or others may read gets a warning on `warnings` (when given); its
  // permissions are left as they are.
  base::Result<std::optional<Credentials>> Load(cli::TextOutput* warnings = nullptr) const;
  base::Result<void> Save(const Credentials& credentials) const;
  base::Result<void> Delete() const;

 private:
  // The file at the current place, its directory made.
  base::Result<std::string> currentPath() const;
  // The file at the old place, when that is not the current place.
  std::optional<std::string> legacyPath() const;
  base::Result<std::optional<Credentials>> loadFrom(const std::string& path,
                                                    cli::TextOutput* warnings) const;

  HomeLookup home_;
  std::optional<std::string> configHome_;
  const platform::AtomicWriteOps& writeOps_;
};

}  // namespace cliauth
