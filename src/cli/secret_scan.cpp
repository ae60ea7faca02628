#include "cli/secret_scan.h"

#include <algorithm>

namespace cli {

namespace {

constexpr std::string_view keyBegin = "-----BEGIN ";
constexpr std::string_view keyEnd = "PRIVATE KEY-----";
// "RSA ", "OPENSSH ", "ENCRYPTED " and the like stand between the two; a
// longer gap is no key header.
constexpr size_t longestKeyKind = 32;
constexpr size_t longestKeyMarker = keyBegin.size() + longestKeyKind + keyEnd.size();

bool isKeyKindChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '; }

// Whether a private key header starts at `at` (which holds keyBegin).
bool isKeyHeader(std::string_view text, size_t at) {
  size_t kindStart = at + keyBegin.size();
  for (size_t i = kindStart; i < text.size() && i - kindStart <= longestKeyKind; ++i) {
    // The kind, when there is one, ends with a space: "RSA PRIVATE KEY".
    if ((i == kindStart || text[i - 1] == ' ') && text.substr(i).starts_with(keyEnd)) return true;
    if (!isKeyKindChar(text[i])) return false;
  }
  return false;
}

uint64_t linesIn(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

SecretScanner::SecretScanner(std::string_view apiKey)
    : apiKey_(apiKey), longest_(std::max(longestKeyMarker, apiKey.size())) {}

size_t SecretScanner::search(std::string_view text, size_t startsBefore, Secret& kind) const {
  size_t best = std::string_view::npos;
  for (size_t at = text.find(keyBegin); at < startsBefore; at = text.find(keyBegin, at + 1)) {
    if (isKeyHeader(text, at)) {
      best = at;
      kind = Secret::PrivateKey;
      break;
    }
  }
  if (!apiKey_.empty()) {
    size_t at = text.find(apiKey_);
    if (at < startsBefore && at < best) {
      best = at;
      kind = Secret::ApiKey;
    }
  }
  return best;
}

void SecretScanner::record(std::string_view text, size_t at, Secret kind, uint64_t lineAtStart) {
  found_ = kind;
  foundLine_ = lineAtStart + linesIn(text.substr(0, at));
}

void SecretScanner::feed(std::string_view piece) {
  if (found_ != Secret::None || piece.empty()) return;
  Secret kind = Secret::None;
  // A marker that begins in the carried end of the last piece: it needs at
  // most longest_ bytes of this one to be complete.
  if (!carry_.empty()) {
    std::string seam = carry_;
    seam.append(piece.substr(0, longest_));
    size_t at = search(seam, carry_.size(), kind);
    if (at != std::string_view::npos) return record(seam, at, kind, carryLine_);
  }
  uint64_t pieceLine = carryLine_ + linesIn(carry_);
  size_t at = search(piece, piece.size(), kind);
  if (at != std::string_view::npos) return record(piece, at, kind, pieceLine);

  // Keep the bytes a marker cut off by the end of this piece may start in.
  size_t keep = longest_ - 1;
  if (piece.size() >= keep) {
    carryLine_ = pieceLine + linesIn(piece.substr(0, piece.size() - keep));
    carry_.assign(piece.substr(piece.size() - keep));
  } else {
    std::string joined = carry_ + std::string(piece);
    size_t drop = joined.size() > keep ? joined.size() - keep : 0;
    carryLine_ += linesIn(std::string_view(joined).substr(0, drop));
    carry_ = joined.substr(drop);
  }
}

std::string_view secretDescription(Secret secret) {
  switch (secret) {
    case Secret::None:
      return "";
    case Secret::PrivateKey:
      return "a private key";
    case Secret::ApiKey:
      return "your Plovex API key";
  }
  return "";
}

std::string_view secretKind(Secret secret) {
  switch (secret) {
    case Secret::None:
      return "";
    case Secret::PrivateKey:
      return "private key";
    case Secret::ApiKey:
      return "api key";
  }
  return "";
}

}  // namespace cli
