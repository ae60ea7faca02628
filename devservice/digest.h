#pragma once

#include <string>
#include <string_view>

namespace devservice {

// The 32 raw bytes of the SHA-256 digest of `data`.
std::string sha256(std::string_view data);

// Whether two secrets are equal, in time that depends on neither's content
// nor on where they differ: both are hashed first, so lengths do not show
// either.
bool sameSecret(std::string_view given, std::string_view expected);

// A PKCE S256 challenge: 43 to 128 characters of A-Z a-z 0-9 - . _ ~.
bool isChallengeText(std::string_view text);

// Whether `verifier` answers the S256 `challenge`: the unpadded base64url of
// the verifier's SHA-256 equals it.
bool verifierMatches(std::string_view verifier, std::string_view challenge);

}  // namespace devservice
