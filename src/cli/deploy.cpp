#include "base/build_config.h"
#include "base/format.h"
#include "base/host.h"
#include "cli/api_session.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_request.h"
#include "cli/json_output.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr size_t maxReplySize = 1 << 20;

struct DeployTarget {
  std::string host;
  std::string key;
};

// Without a key the stored sign-in supplies one, but only for its own host;
// aimed elsewhere, the deploy goes out anonymously and says why.
DeployTarget resolveTarget(Env& env, const TargetFlags& flags) {
  SignIn signIn = resolveSignIn(env, flags);
  env.refusedCredentialHint = refusedHint(signIn);
  if (signIn.withheldFor) {
    env.err << "Warning: not sending the stored token for " << *signIn.withheldFor << " to "
            << signIn.host << "\n";
  }
  return {std::move(signIn.host), std::move(signIn.token)};
}

base::Error requestFailure(const base::Error& error) {
  const auto* failure = error.payload<platform::HttpFailure>();
  if (failure && failure->stage == platform::HttpFailureStage::InvalidRequest) {
    return base::Error::wrap("creating request", error);
  }
  if (failure && failure->stage == platform::HttpFailureStage::ReadingBody) {
    return base::Error::wrap("reading response", error);
  }
  return base::Error::wrap("request failed", error);
}

base::Result<void> deployFiles(Env& env, const DeployTarget& target,
                               const std::vector<DeployFile>& files, const std::string& site,
                               bool json) {
  if (!json) {
    env.out << base::format("Deploying %zu files to ", files.size()) << target.host << "...\n";
  }
  std::string body = buildDeployBody(files, site);
  std::string baseURL = base::baseURL(target.host);

  platform::HttpRequest request;
  request.method = "POST";
  request.url = baseURL + "/api/v1/deploy";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.bearerToken = target.key;
  request.maxResponseBody = maxReplySize;
  auto reply = env.http().send(request);
  if (!reply) return base::fail(requestFailure(reply.error()));

  // The status is not consulted: the body alone tells success from failure.
  auto response = decodeDeployResponse(reply->body);
  if (!response) return base::fail("unexpected response: " + reply->body);
  if (!response->Error.empty()) return base::fail(response->Error);
  // Without a URL there is nothing to report as live, whatever the status:
  // a gateway's {"message": ...} must not read as a successful deploy.
  if (response->URL.empty()) return base::fail("unexpected response: " + reply->body);

  if (json) {
    DeploySummary summary{response->URL, target.host, static_cast<int64_t>(files.size()), 0,
                          response->ClaimToken};
    for (const DeployFile& file : files) summary.bytes += static_cast<int64_t>(file.Content.size());
    env.out << deployJSON(summary);
    return {};
  }
  env.out << "Deployed! Site live at: " << response->URL << "\n";
  if (!response->ClaimToken.empty()) {
    env.out << claimInstructions(baseURL, response->ClaimToken);
  }
  return {};
}

}  // namespace

base::Result<void> runDeploy(Env& env, const Invocation& call) {
  if (call.args.empty()) {
    printCommandUsage(env.err, call.command);
    return base::fail(base::exitRequest(base::ExitStatus::Failure));
  }
  const std::string& dir = call.args[0];
  const std::string& site = call.text("site");
  TargetFlags chosen;
  if (call.isGiven("host")) chosen.host = call.text("host");
  if (call.isGiven("key")) chosen.key = call.text("key");
  DeployTarget target = resolveTarget(env, chosen);

  auto info = platform::statPath(dir);
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(dir + " is not a directory");
  }
  auto files = collectFiles(dir, env.err);
  if (!files) return base::failWrapped("collecting files", files.error());
  if (files->empty()) return base::fail("no text files found in " + dir);
  return deployFiles(env, target, *files, site, call.on("json"));
}

}  // namespace cli
