/*
 * Hashes with OpenSSL's SHA-256 and builds the PKCE check on top of it: the verifier is hashed and
 * encoded, then compared with the challenge in constant time, as two secrets are.
 */
#include "digest.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "base/sha256.h"

namespace devservice {

std::string sha256(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

bool sameSecret(std::string_view given, std::string_view expected) {
  std::string a = sha256(given);
  std::string b = sha256(expected);
  // Both digests are 32 bytes whatever the inputs were, so a's size serves for b too.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isChallengeText(std::string_view text) {
  if (text.size() < 43 || text.size() > 128) return false;
  for (char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (!unreserved) return false;
  }
  return true;
}

bool verifierMatches(std::string_view verifier, std::string_view challenge) {
  // A 32-byte digest encodes to 43 characters without padding, so a challenge of any other length
  // cannot match.
  return sameSecret(base::base64UrlNoPad(sha256(verifier)), challenge);
}

}  // namespace devservice
