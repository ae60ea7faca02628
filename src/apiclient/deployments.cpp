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
  PLOVEX_TRY_ASSIGN(auto response, doAccepted("GET", logsPath(instance, depID), std::nullopt));
  if (response.status == 204) return {};
  // The reply is checked and decoded whole, by the same fields as
  // GetDeploymentLogs, before the log (the last "logs" text) is decoded.
  PLOVEX_TRY_ASSIGN(
      auto value, base::withContext("decode response", json::parseFirstRawStrings(response.body)));
  std::string_view rawLog;
  auto keepRaw = [&rawLog](std::string_view raw) -> base::Result<void> {
    rawLog = raw;
    return {};
  };
  auto checkOnly = [](std::string_view) -> base::Result<void> { return {}; };
  PLOVEX_TRY(base::withContext("decode response",
                               json::decodeObject(value, {json::textWith("logs", keepRaw),
                                                          json::textWith("status", checkOnly)})));
  PLOVEX_TRY(base::withContext("decode response", json::decodeRawString(rawLog, piece)));
  return {};
}

}  // namespace apiclient
