#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text_io.h"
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

// Whether a failed Load means a credential file exists but cannot be read or
// decoded (rather than, say, no home directory).
bool isUnusableCredentialFile(const base::Error& loadError);

// The credential file ~/.config/plovex/credentials.json. Every operation
// makes sure the directory exists (0700). Save replaces the file atomically
// with an owner-only (0600) file, so a failed save never loses the
// credentials that were there.
class CredentialStore {
 public:
  using HomeLookup = std::function<base::Result<std::string>()>;

  explicit CredentialStore(
      HomeLookup home, const platform::AtomicWriteOps& writeOps = platform::realAtomicWriteOps())
      : home_(std::move(home)), writeOps_(writeOps) {}

  base::Result<std::string> configDir() const;
  base::Result<std::string> Path() const;
  // No record and no error when there is no credential file. A file that
  // group or others may read gets a warning on `warnings` (when given); its
  // permissions are left as they are.
  base::Result<std::optional<Credentials>> Load(base::Output* warnings = nullptr) const;
  base::Result<void> Save(const Credentials& credentials) const;
  base::Result<void> Delete() const;

 private:
  HomeLookup home_;
  const platform::AtomicWriteOps& writeOps_;
};

}  // namespace cliauth
