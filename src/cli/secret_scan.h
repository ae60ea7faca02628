#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

// What a file to publish holds that must not be published by accident.
enum class Secret {
  None,
  PrivateKey,  // a "-----BEGIN ... PRIVATE KEY-----" line
  ApiKey,      // the API key this deploy uses
};

// Looks for a secret in a file given piece by piece as it is read, so the
// file is read once. A marker may be split across pieces: the end of each
// piece is kept until the next one comes. Only the first secret is kept.
class SecretScanner {
 public:
  // An empty `apiKey` looks for private keys only.
  explicit SecretScanner(std::string_view apiKey);

  void feed(std::string_view piece);

  Secret found() const { return found_; }
  // The line (from 1) where the secret begins; 0 when none was found.
  uint64_t line() const { return foundLine_; }

 private:
  // Where in `text` the first secret begins that starts before `startsBefore`,
  // or npos. A marker cut off by the end of `text` is not found.
  size_t search(std::string_view text, size_t startsBefore, Secret& kind) const;
  void record(std::string_view text, size_t at, Secret kind, uint64_t lineAtStart);

  std::string apiKey_;
  size_t longest_;          // the longest text a secret marker takes
  std::string carry_;       // the last bytes seen, up to longest_ - 1
  uint64_t carryLine_ = 1;  // the line that carry_ begins on
  Secret found_ = Secret::None;
  uint64_t foundLine_ = 0;
};

// "a private key", "your Plovex API key".
std::string_view secretDescription(Secret secret);

// "private key", "api key": the word JSON output uses.
std::string_view secretKind(Secret secret);

}  // namespace cli
