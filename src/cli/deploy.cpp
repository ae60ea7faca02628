#include "apiclient/client.h"
#include "base/build_config.h"
#include "base/format.h"
#include "base/host.h"
#include "cli/api_session.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_request.h"
#include "cliauth/credentials.h"
#include "platform/files.h"

namespace cli {

namespace {

struct DeployTarget {
  std::string host;
  std::string key;
};

// Without a key, the stored sign-in supplies one, and its host when none was
// chosen. The stored token only ever goes to the host it was issued for. A
// stored sign-in that cannot be used is said, not silently dropped.
DeployTarget resolveTarget(Env& env, std::string host, std::string key) {
  if (!key.empty()) return {std::move(host), std::move(key)};
  auto loaded = cliauth::CredentialStore(env.homeDir).Load(&env.err);
  if (!loaded) {
    if (cliauth::isUnusableCredentialFile(loaded.error())) {
      env.err << "Warning: ignoring stored sign-in: " << loaded.error().message() << "\n";
    }
    return {std::move(host), std::move(key)};
  }
  if (!*loaded) return {std::move(host), std::move(key)};
  const cliauth::Credentials& stored = **loaded;
  std::string storedHost =
      stored.Host.empty() ? std::string(base::defaultServiceHost) : stored.Host;
  if (host == base::defaultServiceHost && !stored.Host.empty()) host = stored.Host;
  if (host == storedHost) {
    env.refusedCredentialHint = std::string(signInRefusedHint);
    return {std::move(host), stored.Token};
  }
  env.err << "Warning: not sending the stored token for " << storedHost << " to " << host << "\n";
  return {std::move(host), std::move(key)};
}

base::Result<void> sendDeploy(Env& env, const DeployTarget& target, std::string_view body,
                              size_t fileCount) {
  env.out << base::format("Deploying %zu files to ", fileCount) << target.host << "...\n";
  std::string baseURL = base::baseURL(target.host);
  auto client = apiclient::Client::New(baseURL, target.key, env.http());
  auto response = client.Deploy(body);
  if (!response) return base::fail(response.error());
  if (!response->Error.empty()) return base::fail(response->Error);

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
  const std::string& host = call.text("host");
  bool dryRun = call.on("dry-run");
  std::string key = call.text("key");
  bool keyFromEnv = !call.isGiven("key");
  if (keyFromEnv) key = env.getenv("PLOVEX_KEY").value_or("");
  if (keyFromEnv && !key.empty()) env.refusedCredentialHint = "PLOVEX_KEY was refused by " + host;

  // A dry run needs no sign-in: the credential file is not even read.
  DeployTarget target;
  if (!dryRun) target = resolveTarget(env, host, key);

  auto info = platform::statPath(dir);
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(dir + " is not a directory");
  }
  if (dryRun) {
    DiscardingSink discard;
    auto report = collectFiles(dir, discard);
    if (!report) return base::failWrapped("collecting files", report.error());
    env.out << formatWalkListing(*report);
    if (report->fileCount == 0) return base::fail("no text files found in " + dir);
    return {};
  }
  DeployBodyWriter body;
  auto report = collectFiles(dir, body);
  if (!report) return base::failWrapped("collecting files", report.error());
  writeWalkWarnings(*report, env.err);
  if (report->fileCount == 0) return base::fail("no text files found in " + dir);
  return sendDeploy(env, target, body.finish(site), report->fileCount);
}

}  // namespace cli
