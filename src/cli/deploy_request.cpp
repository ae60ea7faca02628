#include "cli/deploy_request.h"

#include "base/json.h"
#include "base/shell_quote.h"

namespace cli {

std::string buildDeployBody(const std::vector<DeployFile>& files, std::string_view site) {
  size_t estimate = 64 + site.size();
  for (const DeployFile& file : files) estimate += file.Name.size() + file.Content.size() + 32;
  std::string body;
  body.reserve(estimate + estimate / 8);  // room for escapes
  body += "{\"files\":[";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) body += ',';
    body += "{\"name\":";
    json::appendString(body, files[i].Name);
    body += ",\"content\":";
    json::appendString(body, files[i].Content);
    body += '}';
  }
  body += ']';
  if (!site.empty()) {
    body += ",\"site\":";
    json::appendString(body, site);
  }
  body += '}';
  return body;
}

base::Result<DeployResponse> decodeDeployResponse(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return base::fail(value.error());
  DeployResponse response;
  auto decoded = json::decodeObject(
      *value, {json::text("url", response.URL), json::text("error", response.Error),
               json::text("claim_token", response.ClaimToken), json::anyValue("site")});
  if (!decoded) return base::fail(decoded.error());
  return response;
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
  std::string text = "\nThis is an anonymous deploy. Claim this site with:\n";
  text += "  curl -X POST " + std::string(baseURL) + "/api/v1/claim \\\n";
  text += "    -H 'Authorization: Bearer YOUR_API_KEY' \\\n";
  text += "    -H 'Content-Type: application/json' \\\n";
  text += "    -d '{\"claim_token\": \"" + token + "\"}'\n";
  return text;
}

}  // namespace cli
