#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/wire_records.h"
#include "base/json_writer.h"
#include "cli/collect_files.h"
#include "cli/text_output.h"
#include "models/records.h"
#include "platform/prefault.h"

namespace cli {

// The documents that --json prints: one compact JSON value and a newline.
// Records keep the service's wire keys; a nullable or optional member is its
// value or null; times are RFC 3339 in the offset the service gave. Every
// text is escaped so that no control character of it reaches a terminal raw.
// The shapes are documented for scripts: change them only by adding members.

// An instance or a deployment as one JSON object with the service's keys.
void writeInstance(json::Writer& w, const models::Instance& instance);
void writeDeployment(json::Writer& w, const models::Deployment& deployment);

inline void writeRecord(json::Writer& w, const models::Instance& r) { writeInstance(w, r); }
inline void writeRecord(json::Writer& w, const models::Deployment& r) { writeDeployment(w, r); }

// list and deployments: [record, ...], built as the records arrive and
// written out whole at the end. The text is kept in pieces of about 64 KiB
// rather than one string: a long list grows without copying what it holds,
// each copy costing the pages it touches.
template <class T>
class ListJSON {
 public:
  ListJSON() {
    startPiece();
    writer_.beginArray();
  }

  void add(const T& record) {
    writeRecord(writer_, record);
    if (writer_.size() >= pieceSize) {
      pieces_.push_back(JSONDocument::take(writer_));
      startPiece();
    }
  }

  void writeTo(TextOutput out) {
    pieces_.push_back(JSONDocument::finish(writer_.endArray()));
    for (const JSONDocument& piece : pieces_) out << piece;
  }

 private:
  static constexpr size_t pieceSize = 64 << 10;

  // Room for a whole piece and the record that ends it, as long as records
  // usually are: a longer one grows the piece. Every byte of the room is
  // faulted in, so it is not made larger than the piece will use.
  static constexpr size_t recordRoom = 4 << 10;
  void startPiece() { writer_.reserve(pieceSize + recordRoom, platform::prefault); }

  json::Writer writer_;
  std::vector<JSONDocument> pieces_;
};

using InstanceListJSON = ListJSON<models::Instance>;
using DeploymentListJSON = ListJSON<models::Deployment>;

// show, create, rename, claim: {"instance": {...}, "url": ..., "git_url": ...},
// the addresses being those the text output shows.
JSONDocument instanceReplyJSON(const models::Instance& instance, std::string_view url,
                               std::string_view gitURL);

// delete: {"identifier": <as typed>, "deleted": true}
JSONDocument deletedJSON(std::string_view identifier);

// deployments: [deployment, ...]
JSONDocument deploymentListJSON(const std::vector<models::Deployment>& deployments);

// logs: {"identifier": <as typed>, "deployment_id": n, "status": ..., "logs": ...}
JSONDocument logsJSON(std::string_view identifier, int64_t deploymentID,
                      const apiclient::DeploymentLogs& logs);

// whoami: {"host": ..., "email": ..., "source": "PLOVEX_KEY" or the file's path}
JSONDocument whoamiJSON(std::string_view host, std::string_view email, std::string_view source);

// deploy: {"url": ..., "host": ..., "files": n, "bytes": n, "claim_token": text or null,
// "site": the service's "site" value as it gave it, or null}
struct DeploySummary {
  std::string url;
  std::string host;
  int64_t files = 0;
  int64_t bytes = 0;
  std::string claimToken;  // empty for a signed-in deploy
  std::string site;        // compact JSON; empty when the service gave none
};
JSONDocument deployJSON(const DeploySummary& summary);

// deploy --dry-run: {"entries": [{"name": ..., "directory": bool,
// "size": n or null, "left_out": null or the reason, "secret": null or
// {"kind": "private key" or "api key", "line": n}}, ...], "files": n,
// "bytes": n, "max_files": n, "max_bytes": n}, entries in walk order.
JSONDocument dryRunJSON(const WalkReport& report);

}  // namespace cli
