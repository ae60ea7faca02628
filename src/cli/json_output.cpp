/*
 * Builds the JSON documents that the commands print under --json. Each builder fills a writer from
 * top to bottom and hands it to JSONDocument::finish, so members appear in the order of the calls.
 * The record writers add one object to a writer that is already open, which lets single replies
 * and lists share the same record shape. Every key must be followed by exactly one value, so a
 * missing value is written as null and its key stays.
 */
#include "cli/json_output.h"

#include <charconv>

#include "base/json.h"
#include "base/timestamp.h"

namespace cli {

namespace {

// A nullable member of a record: its value, or null when it is not valid.
void writeNullable(json::Writer& w, const models::NullableText& value) {
  // Valid alone decides: a valid empty text is written as "", and whatever String holds is ignored
  // when Valid is false.
  if (value.Valid) {
    w.text(value.String);
  } else {
    w.null();
  }
}

void writeNullable(json::Writer& w, const models::NullableTime& value) {
  if (value.Valid) {
    w.time(value.Time);
  } else {
    w.null();
  }
}

}  // namespace

// Writes one object where the writer stands, either after a key or as an array element. Members of
// `properties` are written even when empty or 0, so scripts find the same keys on every instance.
void writeInstance(json::Writer& w, const models::Instance& i) {
  const models::Properties& p = i.properties;
  w.beginObject();
  w.key("id").integer(i.ID);
  // A text here, whereas a deployment's "instance_id" is a number.
  w.key("instance_id").text(i.InstanceID);
  w.key("user_id").integer(i.UserID);
  w.key("name").optionalText(i.Name);
  w.key("sku_id").optionalInteger(i.SKUID);
  w.key("status").text(i.Status);
  writeNullable(w.key("error"), i.Error);
  w.key("tier").text(i.Tier);
  w.key("properties").beginObject();
  w.key("container_id").text(p.ContainerID);
  w.key("port").integer(p.Port);
  w.key("active_deployment_id").integer(p.ActiveDeploymentID);
  w.key("idle_timeout").integer(p.IdleTimeout);
  w.key("last_request_at").text(p.LastRequestAt);
  w.key("claim_token_hash").text(p.ClaimTokenHash);
  w.key("claim_expires_at").text(p.ClaimExpiresAt);
  w.key("service_ref").text(p.ServiceRef);
  w.key("connection_info").text(p.ConnectionInfo);
  w.key("type").text(p.Type);
  w.key("size").text(p.Size);
  w.endObject();
  w.key("created_at").time(i.CreatedAt);
  w.key("deleted_at").optionalTime(i.DeletedAt);
  w.endObject();
}

void writeDeployment(json::Writer& w, const models::Deployment& d) {
  w.beginObject();
  w.key("id").integer(d.ID);
  // The wire key differs from the field name: SiteID goes out as "instance_id".
  w.key("instance_id").integer(d.SiteID);
  w.key("commit_sha").text(d.CommitSHA);
  w.key("image_tag").text(d.ImageTag);
  w.key("container_port").integer(d.ContainerPort);
  w.key("status").text(d.Status);
  writeNullable(w.key("build_log"), d.BuildLog);
  w.key("created_at").time(d.CreatedAt);
  writeNullable(w.key("finished_at"), d.FinishedAt);
  w.endObject();
}

// The caller supplies both addresses, which stand beside the instance object rather than inside
// it.
JSONDocument instanceReplyJSON(const models::Instance& instance, std::string_view url,
                               std::string_view gitURL) {
  json::Writer w;
  w.beginObject().key("instance");
  writeInstance(w, instance);
  w.key("url").text(url).key("git_url").text(gitURL);
  return JSONDocument::finish(w.endObject());
}

JSONDocument deletedJSON(std::string_view identifier) {
  json::Writer w;
  w.beginObject().key("identifier").text(identifier).key("deleted").boolean(true);
  return JSONDocument::finish(w.endObject());
}

// Needs all records in memory and yields a single document, unlike ListJSON, which cuts its text
// into pieces. Elements have the same shape in both, and an empty vector gives [].
JSONDocument deploymentListJSON(const std::vector<models::Deployment>& deployments) {
  json::Writer w;
  w.beginArray();
  for (const models::Deployment& d : deployments) writeDeployment(w, d);
  return JSONDocument::finish(w.endArray());
}

// The log goes in as one text value, so it must be held whole, unlike the plain output of the logs
// command.
JSONDocument logsJSON(std::string_view identifier, int64_t deploymentID,
                      const apiclient::DeploymentLogs& logs) {
  json::Writer w;
  w.beginObject().key("identifier").text(identifier);
  w.key("deployment_id").integer(deploymentID);
  w.key("status").text(logs.Status).key("logs").text(logs.Logs);
  return JSONDocument::finish(w.endObject());
}

JSONDocument whoamiJSON(std::string_view host, std::string_view email, std::string_view source) {
  json::Writer w;
  w.beginObject().key("host").text(host).key("email").text(email).key("source").text(source);
  return JSONDocument::finish(w.endObject());
}

JSONDocument deployJSON(const DeploySummary& s) {
  json::Writer w;
  w.beginObject().key("url").text(s.url).key("host").text(s.host);
  w.key("files").integer(s.files).key("bytes").integer(s.bytes);
  // An empty token, as in a signed-in deploy, becomes null.
  w.key("claim_token").textOrNull(s.claimToken);
  w.key("site");
  auto site = json::parse(s.site);
  // The site text is parsed and written again as a value, not pasted in, so text that does not
  // parse cannot break the document. Both an empty and an unparsable text give null, and *site is
  // read only after a successful parse.
  if (s.site.empty() || !site) {
    w.null();
  } else {
    w.value(*site);
  }
  return JSONDocument::finish(w.endObject());
}

JSONDocument dryRunJSON(const WalkReport& report) {
  json::Writer w;
  w.beginObject().key("entries").beginArray();
  for (const WalkEntry& entry : report.entries) {
    w.beginObject().key("name").text(entry.name).key("directory").boolean(entry.directory);
    // An unknown size is null, which keeps it apart from a file known to hold 0 bytes.
    w.key("size").optionalInteger(entry.sizeKnown ? std::optional<int64_t>(entry.size)
                                                  : std::nullopt);
    // The empty text stands for an entry that is not left out and comes out as null.
    w.key("left_out").textOrNull(entry.leftOut == LeftOut::No ? "" : leftOutText(entry));
    w.key("secret");
    // The key is already written, so both branches must add one value: null, or an object with the
    // kind and line.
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
  // The limits stand next to the totals, so a script can compare them without knowing the limits
  // itself.
  w.key("max_files").integer(static_cast<int64_t>(maxFiles));
  w.key("max_bytes").integer(static_cast<int64_t>(maxTotalSize));
  return JSONDocument::finish(w.endObject());
}

}  // namespace cli
