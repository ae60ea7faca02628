/*
 * Turns JSON objects into the records by pairing each key with a reference to the member it fills.
 * The file-local helpers build the fields that need more than a plain read: timestamps, nullable
 * wrappers and the nested properties. Each public decoder passes its list to json::decodeObject,
 * whose result it returns unchanged. The fields write straight into the caller's record, so that
 * record must outlive the call.
 */
#include "models/records.h"

#include "base/json.h"
#include "base/try.h"

namespace models {

namespace {

// A text that base::parseRfc3339 rejects becomes the field's error.
json::Field timestamp(std::string_view name, base::Timestamp& target) {
  return json::textWith(name, [&target](std::string_view text) -> base::Result<void> {
    PLOVEX_TRY_ASSIGN(target, base::parseRfc3339(text));
    return {};
  });
}

// Unlike timestamp(), accepts null, which clears a value left from an earlier decode.
json::Field optionalTimestamp(std::string_view name, std::optional<base::Timestamp>& target) {
  return {name, [&target](const json::Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) {
              target.reset();
              return {};
            }
            // The kind is checked before text() is read, so a number here gives a type error that
            // names the field.
            if (v.kind() != json::Kind::String)
              return base::fail(json::typeError(v, "timestamp field", name));
            PLOVEX_TRY_ASSIGN(target, base::parseRfc3339(v.text()));
            return {};
          }};
}

// Null and the wrapper are separate cases: {"String": "x", "Valid": false} still stores "x", so
// readers must check Valid first.
json::Field nullableText(std::string_view name, NullableText& target) {
  return json::object(name, [&target](const json::Value& v) {
    return json::decodeObject(
        v, {json::text("String", target.String), json::boolean("Valid", target.Valid)});
  });
}

json::Field nullableTime(std::string_view name, NullableTime& target) {
  return json::object(name, [&target](const json::Value& v) {
    return json::decodeObject(
        v, {timestamp("Time", target.Time), json::boolean("Valid", target.Valid)});
  });
}

// The two times in here, last_request_at and claim_expires_at, are kept as plain text, so a
// malformed one does not fail the decode.
json::Field properties(std::string_view name, Properties& p) {
  return json::object(name, [&p](const json::Value& v) {
    return json::decodeObject(
        v,
        {json::text("container_id", p.ContainerID), json::integer("port", p.Port),
         json::integer("active_deployment_id", p.ActiveDeploymentID),
         json::integer("idle_timeout", p.IdleTimeout),
         json::text("last_request_at", p.LastRequestAt),
         json::text("claim_token_hash", p.ClaimTokenHash),
         json::text("claim_expires_at", p.ClaimExpiresAt), json::text("service_ref", p.ServiceRef),
         json::text("connection_info", p.ConnectionInfo), json::text("type", p.Type),
         json::text("size", p.Size)});
  });
}

}  // namespace

// An ID shorter than 8 bytes comes back whole and an empty one stays empty: "3f2a91c07b" gives
// "3f2a91c0", "abc" gives "abc".
std::string Instance::ShortID() const { return InstanceID.substr(0, 8); }

bool Instance::HasCustomName() const { return Name.has_value() && !Name->empty(); }

// HasCustomName() guards the dereference; a name that is present but empty also falls back to the
// short ID.
std::string Instance::DisplayName() const { return HasCustomName() ? *Name : ShortID(); }

base::Result<void> decodeInstance(const json::Value& value, Instance& i) {
  return json::decodeObject(
      value, {json::integer("id", i.ID), json::text("instance_id", i.InstanceID),
              json::integer("user_id", i.UserID), json::optionalText("name", i.Name),
              json::optionalInteger("sku_id", i.SKUID), json::text("status", i.Status),
              nullableText("error", i.Error), json::text("tier", i.Tier),
              properties("properties", i.properties), timestamp("created_at", i.CreatedAt),
              optionalTimestamp("deleted_at", i.DeletedAt)});
}

// The key "instance_id" is an integer here but text in decodeInstance, so the two lists cannot
// share a field.
base::Result<void> decodeDeployment(const json::Value& value, Deployment& d) {
  return json::decodeObject(
      value, {json::integer("id", d.ID), json::integer("instance_id", d.SiteID),
              json::text("commit_sha", d.CommitSHA), json::text("image_tag", d.ImageTag),
              json::integer("container_port", d.ContainerPort), json::text("status", d.Status),
              nullableText("build_log", d.BuildLog), timestamp("created_at", d.CreatedAt),
              nullableTime("finished_at", d.FinishedAt)});
}

base::Result<void> decodeUser(const json::Value& value, User& u) {
  return json::decodeObject(
      value, {json::integer("id", u.ID), json::text("email", u.Email),
              json::boolean("has_payment_method", u.HasPaymentMethod),
              json::text("billing_status", u.BillingStatus), timestamp("created_at", u.CreatedAt)});
}

}  // namespace models
