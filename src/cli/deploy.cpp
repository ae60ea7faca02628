#include "apiclient/client.h"
#include "base/build_config.h"
#include "base/format.h"
#include "base/host.h"
#include "base/terminal_text.h"
#include "cli/api_session.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_request.h"
#include "cli/json_output.h"
#include "platform/files.h"

namespace cli {

namespace {

struct DeployTarget {
  std::string host;
  std::string key;
};

// Without a key the stored sign-in supplies one, but only for its own host;
// aimed elsewhere, the deploy goes out anonymously and says why. A stored
// sign-in that cannot be used is said (by resolveSignIn), not silently
// dropped.
base::Result<DeployTarget> resolveTarget(Env& env, const TargetFlags& flags) {
  auto signIn = resolveSignIn(env, flags);
  if (!signIn) return base::fail(signIn.error());
  env.refusedCredentialHint = refusedHint(*signIn);
  if (signIn->withheldFor) {
    env.err << "Warning: not sending the stored token for " << *signIn->withheldFor << " to "
            << signIn->host << "\n";
  }
  return DeployTarget{std::move(signIn->host), std::move(signIn->token)};
}

base::Result<void> sendDeploy(Env& env, const DeployTarget& target, std::string_view body,
                              const WalkReport& report, bool json) {
  if (!json) {
    env.out << base::format("Deploying %zu files to ", report.fileCount) << target.host << "...\n";
  }
  std::string baseURL = base::baseURL(target.host);
  auto client = apiclient::Client::New(baseURL, target.key, env.http());
  auto response = client.Deploy(body);
  if (!response) return base::fail(response.error());
  if (!response->Error.empty()) return base::fail(response->Error);

  if (json) {
    env.out << deployJSON({response->URL, target.host, static_cast<int64_t>(report.fileCount),
                           static_cast<int64_t>(report.totalSize), response->ClaimToken});
    return {};
  }
  env.out << "Deployed! Site live at: " << base::inertLine(response->URL) << "\n";
  if (!response->ClaimToken.empty()) {
    env.out << base::inertText(claimInstructions(baseURL, response->ClaimToken));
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
  bool dryRun = call.on("dry-run");
  bool json = call.on("json");

  // A dry run needs no sign-in: the credential file is not even read.
  DeployTarget target;
  if (!dryRun) {
    TargetFlags chosen;
    if (call.isGiven("host")) chosen.host = call.text("host");
    if (call.isGiven("key")) chosen.key = call.text("key");
    auto resolved = resolveTarget(env, chosen);
    if (!resolved) return base::fail(resolved.error());
    target = std::move(*resolved);
  }

  auto info = platform::statPath(dir);
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(dir + " is not a directory");
  }
  if (dryRun) {
    DiscardingSink discard;
    auto report = collectFiles(dir, discard);
    if (!report) return base::failWrapped("collecting files", report.error());
    env.out << (json ? dryRunJSON(*report) : formatWalkListing(*report));
    if (report->fileCount == 0) return base::fail("no text files found in " + dir);
    return {};
  }
  DeployBodyWriter body;
  auto report = collectFiles(dir, body);
  if (!report) return base::failWrapped("collecting files", report.error());
  writeWalkWarnings(*report, env.err);
  if (report->fileCount == 0) return base::fail("no text files found in " + dir);
  return sendDeploy(env, target, body.finish(site), *report, json);
}

}  // namespace cli
