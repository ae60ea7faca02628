#include "cli/deploy_request.h"

#include "base/json.h"
#include "base/shell_quote.h"
#include "base/terminal_text.h"

namespace cli {

namespace {

// A byte of content takes at most six in the body ("\u003c" for '<').
constexpr size_t escapedBytesPerByte = 6;

// Room for the whole body of a deploy at its limits, every byte escaped, so
// that the buffer is never moved (which would hold it twice for a moment,
// and copy it). Pages that are not written are never touched, so a small or
// plain deploy costs no more than its own size.
constexpr size_t bodyReserve =
    maxTotalSize * escapedBytesPerByte + maxFiles * 256 * escapedBytesPerByte + 4096;

}  // namespace

DeployBodyWriter::DeployBodyWriter() {
  body_.reserve(bodyReserve);
  body_ += "{\"files\":[";
}

void DeployBodyWriter::begin(std::string_view name) {
  fileStart_ = body_.size();
  if (kept_ > 0) body_ += ',';
  body_ += "{\"name\":";
  json::appendString(body_, name);
  body_ += ",\"content\":\"";
}

void DeployBodyWriter::append(std::string_view piece) {
  // The piece is written as a JSON string, then its own quotes are removed:
  // the content continues the string opened in begin().
  size_t at = body_.size();
  json::appendString(body_, piece);
  body_.pop_back();
  body_.erase(at, 1);
}

void DeployBodyWriter::keep() {
  body_ += "\"}";
  ++kept_;
}

void DeployBodyWriter::drop() { body_.resize(fileStart_); }

std::string DeployBodyWriter::finish(std::string_view site) {
  body_ += ']';
  if (!site.empty()) {
    body_ += ",\"site\":";
    json::appendString(body_, site);
  }
  body_ += '}';
  return std::move(body_);
}

std::string claimInstructions(std::string_view baseURL, std::string_view claimToken) {
  // The token stands inside a JSON string inside single quotes: a token of
  // plain characters is printed as is; any other is escaped for both, so the
  // printed command stays a literal whatever the service sends.
  std::string token(claimToken);
  if (!base::isShellSafe(claimToken)) {
    std::string quoted;
    json::appendString(quoted, claimToken);
    token = base::escapeSingleQuotes(quoted.substr(1, quoted.size() - 2));
  }
  std::string text =
      "\nThis is an anonymous deploy; its claim token can be used once. Claim this site with:\n";
  text += "  curl -X POST " + std::string(baseURL) + "/api/v1/claim \\\n";
  text += "    -H 'Authorization: Bearer YOUR_API_KEY' \\\n";
  text += "    -H 'Content-Type: application/json' \\\n";
  text += "    -d '{\"claim_token\": \"" + token + "\"}'\n";
  // One line whatever the token holds: a line break in it could forge lines.
  text += "Or run: plovex-cli claim " + base::inertLine(base::shellQuote(claimToken)) + "\n";
  return text;
}

}  // namespace cli
