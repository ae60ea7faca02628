#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/collect_files.h"

namespace cli {

// What the deploy endpoint answers.
struct DeployResponse {
  std::string URL;
  std::string Error;
  std::string ClaimToken;
};

// The request body: {"files":[{"name":...,"content":...},...],"site":...},
// compact, "site" only when not empty. Built in one buffer.
std::string buildDeployBody(const std::vector<DeployFile>& files, std::string_view site);

// Decodes a reply: an object (or null) whose "url", "error" and
// "claim_token" are texts; "site" may hold anything.
base::Result<DeployResponse> decodeDeployResponse(std::string_view body);

// The lines that tell an anonymous deployer how to claim the site.
std::string claimInstructions(std::string_view baseURL, std::string_view claimToken);

}  // namespace cli
