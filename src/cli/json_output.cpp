#include "cli/json_output.h"

#include <charconv>

#include "base/json.h"
#include "base/timestamp.h"

namespace cli {

void JSONWriter::beforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

JSONWriter& JSONWriter::beginObject() {
  beforeValue();
  out_ += '{';
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::endObject() {
  out_ += '}';
  needComma_ = true;
  return *this;
}

JSONWriter& JSONWriter::beginArray() {
  beforeValue();
  out_ += '[';
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::endArray() {
  out_ += ']';
  needComma_ = true;
  return *this;
}

JSONWriter& JSONWriter::key(std::string_view name) {
  // Member names are this program's own snake_case words, never the
  // service's text: they need no escaping, and scanning them for it was a
  // third of the time of a long list.
  out_.append(needComma_ ? ",\"" : "\"", needComma_ ? 2 : 1);
  out_ += name;
  out_.append("\":", 2);
  needComma_ = false;
  return *this;
}

JSONWriter& JSONWriter::text(std::string_view value) {
  beforeValue();
  json::appendInertString(out_, value);
  return *this;
}

JSONWriter& JSONWriter::optionalText(const std::optional<std::string>& value) {
  return value ? text(*value) : null();
}

JSONWriter& JSONWriter::optionalInteger(const std::optional<int64_t>& value) {
  return value ? integer(*value) : null();
}

JSONWriter& JSONWriter::optionalTime(const std::optional<base::Timestamp>& value) {
  return value ? time(*value) : null();
}

JSONWriter& JSONWriter::nullableText(const models::NullableText& value) {
  return value.Valid ? text(value.String) : null();
}

JSONWriter& JSONWriter::nullableTime(const models::NullableTime& value) {
  return value.Valid ? time(value.Time) : null();
}

JSONWriter& JSONWriter::textOrNull(std::string_view value) {
  return value.empty() ? null() : text(value);
}

JSONWriter& JSONWriter::integer(int64_t value) {
  beforeValue();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

JSONWriter& JSONWriter::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JSONWriter& JSONWriter::value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return null();
    case json::Kind::Bool:
      return boolean(v.asBool());
    case json::Kind::Number:
      beforeValue();
      out_ += v.numberText();
      return *this;
    case json::Kind::String:
      return text(v.text());
    case json::Kind::Array:
      beginArray();
      for (const json::Value& item : v.items()) value(item);
      return endArray();
    case json::Kind::Object:
      beginObject();
      for (const json::Member& member : v.members()) {
        beforeValue();
        json::appendInertString(out_, member.key);
        out_ += ':';
        needComma_ = false;
        value(member.value);
      }
      return endObject();
  }
  return *this;
}

JSONWriter& JSONWriter::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

JSONWriter& JSONWriter::time(const base::Timestamp& value) {
  beforeValue();
  // Digits and RFC 3339's own punctuation: nothing to escape or scan for.
  out_ += '"';
  out_ += base::formatRfc3339(value);
  out_ += '"';
  return *this;
}

JSONWriter& JSONWriter::instance(const models::Instance& i) {
  const models::Properties& p = i.properties;
  beginObject();
  key("id").integer(i.ID);
  key("instance_id").text(i.InstanceID);
  key("user_id").integer(i.UserID);
  key("name").optionalText(i.Name);
  key("sku_id").optionalInteger(i.SKUID);
  key("status").text(i.Status);
  key("error").nullableText(i.Error);
  key("tier").text(i.Tier);
  key("properties").beginObject();
  key("container_id").text(p.ContainerID);
  key("port").integer(p.Port);
  key("active_deployment_id").integer(p.ActiveDeploymentID);
  key("idle_timeout").integer(p.IdleTimeout);
  key("last_request_at").text(p.LastRequestAt);
  key("claim_token_hash").text(p.ClaimTokenHash);
  key("claim_expires_at").text(p.ClaimExpiresAt);
  key("service_ref").text(p.ServiceRef);
  key("connection_info").text(p.ConnectionInfo);
  key("type").text(p.Type);
  key("size").text(p.Size);
  endObject();
  key("created_at").time(i.CreatedAt);
  key("deleted_at").optionalTime(i.DeletedAt);
  return endObject();
}

JSONWriter& JSONWriter::deployment(const models::Deployment& d) {
  beginObject();
  key("id").integer(d.ID);
  key("instance_id").integer(d.SiteID);
  key("commit_sha").text(d.CommitSHA);
  key("image_tag").text(d.ImageTag);
  key("container_port").integer(d.ContainerPort);
  key("status").text(d.Status);
  key("build_log").nullableText(d.BuildLog);
  key("created_at").time(d.CreatedAt);
  key("finished_at").nullableTime(d.FinishedAt);
  return endObject();
}

JSONDocument JSONWriter::finish() {
  out_ += '\n';
  return JSONDocument(std::move(out_));
}

JSONDocument JSONWriter::take() {
  std::string text = std::move(out_);
  out_.clear();
  return JSONDocument(std::move(text));
}

void InstanceListJSON::add(const models::Instance& instance) {
  writer_.instance(instance);
  if (writer_.size() >= pieceSize) {
    pieces_.push_back(writer_.take());
    startPiece();
  }
}

void InstanceListJSON::writeTo(TextOutput out) {
  pieces_.push_back(writer_.endArray().finish());
  for (const JSONDocument& piece : pieces_) out << piece;
}

JSONDocument instanceReplyJSON(const models::Instance& instance, std::string_view url,
                               std::string_view gitURL) {
  JSONWriter w;
  w.beginObject().key("instance").instance(instance);
  w.key("url").text(url).key("git_url").text(gitURL);
  return w.endObject().finish();
}

JSONDocument deletedJSON(std::string_view identifier) {
  JSONWriter w;
  w.beginObject().key("identifier").text(identifier).key("deleted").boolean(true);
  return w.endObject().finish();
}

JSONDocument deploymentListJSON(const std::vector<models::Deployment>& deployments) {
  JSONWriter w;
  w.beginArray();
  for (const models::Deployment& d : deployments) w.deployment(d);
  return w.endArray().finish();
}

JSONDocument logsJSON(std::string_view identifier, int64_t deploymentID,
                      const apiclient::DeploymentLogs& logs) {
  JSONWriter w;
  w.beginObject().key("identifier").text(identifier);
  w.key("deployment_id").integer(deploymentID);
  w.key("status").text(logs.Status).key("logs").text(logs.Logs);
  return w.endObject().finish();
}

JSONDocument whoamiJSON(std::string_view host, std::string_view email, std::string_view source) {
  JSONWriter w;
  w.beginObject().key("host").text(host).key("email").text(email).key("source").text(source);
  return w.endObject().finish();
}

JSONDocument deployJSON(const DeploySummary& s) {
  JSONWriter w;
  w.beginObject().key("url").text(s.url).key("host").text(s.host);
  w.key("files").integer(s.files).key("bytes").integer(s.bytes);
  w.key("claim_token").textOrNull(s.claimToken);
  w.key("site");
  auto site = json::parse(s.site);
  if (s.site.empty() || !site) {
    w.null();
  } else {
    w.value(*site);
  }
  return w.endObject().finish();
}

JSONDocument dryRunJSON(const WalkReport& report) {
  JSONWriter w;
  w.beginObject().key("entries").beginArray();
  for (const WalkEntry& entry : report.entries) {
    w.beginObject().key("name").text(entry.name).key("directory").boolean(entry.directory);
    w.key("size").optionalInteger(entry.sizeKnown ? std::optional<int64_t>(entry.size)
                                                  : std::nullopt);
    w.key("left_out").textOrNull(entry.leftOut == LeftOut::No ? "" : leftOutText(entry));
    w.key("secret");
    if (entry.secret == Secret::None) {
      w.null();
    } else {
      w.beginObject().key("kind").text(secretKind(entry.secret));
      w.key("line").integer(static_cast<int64_t>(entry.secretLine)).endObject();
    }
    w.endObject();
  }
  w.endArray();
  w.key("files").integer(static_cast<int64_t>(report.fileCount));
  w.key("bytes").integer(static_cast<int64_t>(report.totalSize));
  w.key("max_files").integer(static_cast<int64_t>(maxFiles));
  w.key("max_bytes").integer(static_cast<int64_t>(maxTotalSize));
  return w.endObject().finish();
}

}  // namespace cli
