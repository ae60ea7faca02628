/*
 * Maps the JSON objects for instances, deployments and users onto the structs in records.h.
 * Constant tables pair each key with a struct member, and a nested object's table is passed along
 * with the member that holds it, so inner tables have to be defined before the outer ones. The
 * decode functions hand the finished tables to json::decodeRecord, and the same tables are
 * exported for decoding straight from text. A few Instance helpers choose the name to show.
 */
#include "models/records.h"

#include "base/json.h"
#include "base/try.h"

namespace models {

namespace {

constexpr json::RecordField nullableTextFields[] = {
    json::field<&NullableText::String>("String"),
    json::field<&NullableText::Valid>("Valid"),
};
constexpr json::RecordFields nullableText(nullableTextFields);

constexpr json::RecordField nullableTimeFields[] = {
    json::field<&NullableTime::Time>("Time"),
    json::field<&NullableTime::Valid>("Valid"),
};
constexpr json::RecordFields nullableTime(nullableTimeFields);

// last_request_at and claim_expires_at go into plain string members, so unlike created_at they are
// not held as base::Timestamp.
constexpr json::RecordField propertiesFields[] = {
    json::field<&Properties::ContainerID>("container_id"),
    json::field<&Properties::Port>("port"),
    json::field<&Properties::ActiveDeploymentID>("active_deployment_id"),
    json::field<&Properties::IdleTimeout>("idle_timeout"),
    json::field<&Properties::LastRequestAt>("last_request_at"),
    json::field<&Properties::ClaimTokenHash>("claim_token_hash"),
    json::field<&Properties::ClaimExpiresAt>("claim_expires_at"),
    json::field<&Properties::ServiceRef>("service_ref"),
    json::field<&Properties::ConnectionInfo>("connection_info"),
    json::field<&Properties::Type>("type"),
    json::field<&Properties::Size>("size"),
};
constexpr json::RecordFields properties(propertiesFields);

// In the order the service writes them, so that each key is found at once.
constexpr json::RecordField instanceFields[] = {
    json::field<&Instance::ID>("id"),
    json::field<&Instance::InstanceID>("instance_id"),
    json::field<&Instance::UserID>("user_id"),
    json::field<&Instance::Name>("name"),
    json::field<&Instance::SKUID>("sku_id"),
    json::field<&Instance::Status>("status"),
    json::field<&Instance::Error>("error", nullableText),
    json::field<&Instance::Tier>("tier"),
    json::field<&Instance::properties>("properties", properties),
    json::field<&Instance::CreatedAt>("created_at"),
    json::field<&Instance::DeletedAt>("deleted_at"),
};

// The key "instance_id" fills an integer here, while in instanceFields the same key fills the text
// InstanceID.
constexpr json::RecordField deploymentFields[] = {
    json::field<&Deployment::ID>("id"),
    json::field<&Deployment::SiteID>("instance_id"),
    json::field<&Deployment::CommitSHA>("commit_sha"),
    json::field<&Deployment::ImageTag>("image_tag"),
    json::field<&Deployment::ContainerPort>("container_port"),
    json::field<&Deployment::Status>("status"),
    json::field<&Deployment::BuildLog>("build_log", nullableText),
    json::field<&Deployment::CreatedAt>("created_at"),
    json::field<&Deployment::FinishedAt>("finished_at", nullableTime),
};

constexpr json::RecordField userFields[] = {
    json::field<&User::ID>("id"),
    json::field<&User::Email>("email"),
    json::field<&User::HasPaymentMethod>("has_payment_method"),
    json::field<&User::BillingStatus>("billing_status"),
    json::field<&User::CreatedAt>("created_at"),
};

}  // namespace

// These three have external linkage only because the header declares them extern first; without
// that include, constexpr would make them local to this file.
constexpr json::RecordFields instanceRecord(instanceFields);
constexpr json::RecordFields deploymentRecord(deploymentFields);
constexpr json::RecordFields userRecord(userFields);

// An ID shorter than 8 bytes comes back whole and an empty one stays empty: "0123456789" gives
// "01234567", "abc" gives "abc".
std::string Instance::ShortID() const { return InstanceID.substr(0, 8); }

// The has_value() test must come first, since reading an empty optional is undefined.
bool Instance::HasCustomName() const { return Name.has_value() && !Name->empty(); }

// A Name that is present but "" also falls back to the short ID.
std::string Instance::DisplayName() const { return HasCustomName() ? *Name : ShortID(); }

base::Result<void> decodeInstance(const json::Value& value, Instance& instance) {
  return json::decodeRecord(value, instanceRecord, instance);
}

base::Result<void> decodeDeployment(const json::Value& value, Deployment& deployment) {
  return json::decodeRecord(value, deploymentRecord, deployment);
}

base::Result<void> decodeUser(const json::Value& value, User& user) {
  return json::decodeRecord(value, userRecord, user);
}

}  // namespace models
