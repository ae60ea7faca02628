#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "records.h"

namespace devservice {

// Request bodies. Each refuses with 400 and a message naming what is wrong.

inline constexpr size_t maxDeployFiles = 1000;

struct DeployRequest {
  SiteFiles files;
  std::string site;  // empty: a new instance
};
Outcome<DeployRequest> parseDeployRequest(std::string_view body);

// {"claim_token": "..."}
Outcome<std::string> parseClaimRequest(std::string_view body);

// {"name": "..."}; the name itself is checked by the state.
Outcome<std::string> parseRenameRequest(std::string_view body);

struct TokenRequest {
  std::string grantType;
  std::string email;
  std::string password;
  std::string code;
  std::string codeVerifier;
  std::string deviceCode;
};
Outcome<TokenRequest> parseTokenRequest(std::string_view body);

// Reply bodies: compact JSON, members in the records' declared order.

std::string errorJson(std::string_view message);
std::string instanceJson(const Instance& instance);
std::string instanceListJson(const std::vector<Instance>& instances);
std::string deploymentListJson(const std::vector<Deployment>& deployments);
std::string deployReplyJson(const std::string& url, const Instance& instance,
                            const std::string& claimToken);
std::string claimReplyJson(const std::string& url, const Instance& instance);
std::string createInstanceReplyJson(const Instance& instance, const std::string& gitUrl);
std::string deploymentLogsJson(const Deployment& deployment);
std::string meReplyJson(const Account& account);
std::string tokenReplyJson(const AccessGrant& grant);
std::string deviceAuthorizationJson(const DeviceAuthorization& authorization,
                                    const std::string& verificationUri);

}  // namespace devservice
