#include "apiclient/client.h"
#include "base/json.h"
#include "base/try.h"

namespace apiclient {

base::Result<std::vector<models::Deployment>> Client::ListDeployments(
    const std::string& instance) const {
  return getList("/api/v1/instances/" + pathSegment(instance) + "/deployments",
                 models::decodeDeployment);
}

base::Result<DeploymentLogs> Client::GetDeploymentLogs(const std::string& instance,
                                                       int64_t depID) const {
  DeploymentLogs logs;
  std::string path = "/api/v1/instances/" + pathSegment(instance) + "/deployments/" +
                     std::to_string(depID) + "/logs";
  PLOVEX_TRY(doJSON("GET", path, std::nullopt, [&logs](const json::Value& v) {
    return json::decodeObject(v,
                              {json::text("logs", logs.Logs), json::text("status", logs.Status)});
  }));
  return logs;
}

}  // namespace apiclient
