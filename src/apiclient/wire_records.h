#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "models/records.h"

namespace apiclient {

// What the deploy endpoint answers.
struct DeployResponse {
  std::string URL;
  std::string Error;
  std::string ClaimToken;
  std::string Site;  // the "site" value as compact JSON, whatever its kind; empty when absent
  // The "instance_id" of the "site" object, when the reply has one: where
  // the files went.
  std::string SiteInstanceID;
};

struct TokenResponse {
  std::string AccessToken;
  std::string TokenType;
  int64_t ExpiresIn = 0;
};

struct DeviceAuthResponse {
  std::string DeviceCode;
  std::string UserCode;
  std::string VerificationURI;
  int64_t ExpiresIn = 0;  // seconds
  int64_t Interval = 0;   // seconds
};

struct CreateInstanceResponse {
  std::optional<models::Instance> Instance;  // absent when missing or null
  std::string GitURL;
};

// The reply to a claim: the instance now owned by the caller and its live
// address (empty when the service sends none).
struct ClaimResponse {
  std::optional<models::Instance> Instance;  // absent when missing or null
  std::string URL;
};

struct DeploymentLogs {
  std::string Logs;
  std::string Status;
};

}  // namespace apiclient
