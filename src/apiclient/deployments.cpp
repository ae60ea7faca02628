#include "apiclient/client.h"
#include "base/json.h"
#include "base/try.h"

namespace apiclient {

namespace {

std::string deploymentsPath(const std::string& instance) {
  return "/api/v1/instances/" + pathSegment(instance) + "/deployments";
}

std::string logsPath(const std::string& instance, int64_t depID) {
  return deploymentsPath(instance) + "/" + std::to_string(depID) + "/logs";
}

}  // namespace

base::Result<std::vector<models::Deployment>> Client::ListDeployments(
    const std::string& instance) const {
  return getList<models::Deployment>(deploymentsPath(instance), models::deploymentRecord);
}

base::Result<void> Client::EachDeployment(
    const std::string& instance,
    const std::function<base::Result<void>(const models::Deployment&)>& each) const {
  return forEachListed(deploymentsPath(instance), models::deploymentRecord, each);
}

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
  return readStreamed(logsPath(instance, depID), reply);
}

}  // namespace apiclient
