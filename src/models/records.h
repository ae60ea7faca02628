#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/timestamp.h"

namespace json {
class Value;
class RecordFields;
}  // namespace json

namespace models {

// {"String": text, "Valid": bool}: the text counts only when Valid is true.
struct NullableText {
  std::string String;
  bool Valid = false;

  bool operator==(const NullableText&) const = default;
};

// {"Time": timestamp, "Valid": bool}: the time counts only when Valid is true.
struct NullableTime {
  base::Timestamp Time;
  bool Valid = false;

  bool operator==(const NullableTime&) const = default;
};

// The service leaves out every key whose value is zero or empty.
struct Properties {
  std::string ContainerID;
  int64_t Port = 0;
  int64_t ActiveDeploymentID = 0;
  int64_t IdleTimeout = 0;
  std::string LastRequestAt;
  std::string ClaimTokenHash;
  std::string ClaimExpiresAt;
  std::string ServiceRef;
  std::string ConnectionInfo;
  std::string Type;
  std::string Size;

  bool operator==(const Properties&) const = default;
};

struct Instance {
  int64_t ID = 0;
  std::string InstanceID;
  int64_t UserID = 0;
  std::optional<std::string> Name;
  std::optional<int64_t> SKUID;
  std::string Status;
  NullableText Error;
  std::string Tier;
  Properties properties;
  base::Timestamp CreatedAt;
  std::optional<base::Timestamp> DeletedAt;

  // InstanceID cut to its first 8 bytes.
  std::string ShortID() const;
  // A custom name is set and not empty.
  bool HasCustomName() const;
  // The custom name, or else the short ID.
  std::string DisplayName() const;

  bool operator==(const Instance&) const = default;
};

// The service's words for a deployment's state; printed, never compared.
using DeploymentStatus = std::string;

struct Deployment {
  int64_t ID = 0;
  int64_t SiteID = 0;  // "instance_id": the instance's numeric key here
  std::string CommitSHA;
  std::string ImageTag;
  int64_t ContainerPort = 0;
  DeploymentStatus Status;
  NullableText BuildLog;
  base::Timestamp CreatedAt;
  NullableTime FinishedAt;

  bool operator==(const Deployment&) const = default;
};

struct User {
  int64_t ID = 0;
  std::string Email;
  bool HasPaymentMethod = false;
  std::string BillingStatus;
  base::Timestamp CreatedAt;
};

// The records' fields, for decoding them straight from a reply's text.
extern const json::RecordFields instanceRecord;
extern const json::RecordFields deploymentRecord;
extern const json::RecordFields userRecord;

// Decoders: each fills the record from a JSON object (null leaves it as it
// is); a value of the wrong kind anywhere fails the whole decode.
base::Result<void> decodeInstance(const json::Value& value, Instance& instance);
base::Result<void> decodeDeployment(const json::Value& value, Deployment& deployment);
base::Result<void> decodeUser(const json::Value& value, User& user);

}  // namespace models
