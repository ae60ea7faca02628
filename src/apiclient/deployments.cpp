#include "apiclient/client.h"
#include "base/json.h"
#include "base/try.h"

namespace apiclient {

base::Result<std::vector<models::Deployment>> Client::ListDeployments(
    const std::string& instance) const {
  return getList<models::Deployment>("/api/v1/instances/" + pathSegment(instance) + "/deployments",
                                     models::deploymentRecord);
}

base::Result<void> Client::EachDeployment(
    const std::string& instance,
    const std::function<base::Result<void>(const models::Deployment&)>& each) const {
  return forEachListed("/api/v1/instances/" + pathSegment(instance) + "/deployments",
                       models::deploymentRecord, each);
}

namespace {

std::string logsPath(const std::string& instance, int64_t depID) {
  return "/api/v1/instances/" + pathSegment(instance) + "/deployments/" + std::to_string(depID) +
         "/logs";
}

}  // namespace

base::Result<DeploymentLogs> Client::GetDeploymentLogs(const std::string& instance,
                                                       int64_t depID) const {
  DeploymentLogs logs;
  PLOVEX_TRY(doJSON("GET", logsPath(instance, depID), std::nullopt, [&logs](const json::Value& v) {
    return json::decodeObject(v,
                              {json::text("logs", logs.Logs), json::text("status", logs.Status)});
  }));
  return logs;
}

base::Result<void> Client::EachDeploymentLogPiece(
    const std::string& instance, int64_t depID,
    const std::function<void(std::string_view)>& piece) const {
  // The reply is read as it arrives, by the same fields as GetDeploymentLogs,
  // and the log is handed on as it is decoded: neither is ever held whole.
  json::TextMemberStream reply("logs", "status", piece);
  PLOVEX_TRY_ASSIGN(auto response,
                    doAccepted("GET", logsPath(instance, depID), std::nullopt,
                               [&reply](std::string_view body) { reply.feed(body); }));
  if (response.status == 204) return {};
  if (!response.streamed) reply.feed(response.body);
  PLOVEX_TRY(base::withContext("decode response", reply.finish()));
  return {};
}

}  // namespace apiclient
