/*
 * Runs the deploy command from its flags to the final message. A dry run walks the directory into
 * a sink that discards the content, prints the listing and stops. A real deploy first settles host
 * and key, then reads the files straight into the request body, and sends it only after the checks
 * on the collected files pass. With waiting turned on, it then follows the build.
 */
#include "apiclient/client.h"
#include "base/build_config.h"
#include "base/host.h"
#include "base/terminal_text.h"
#include "base/try.h"
#include "cli/api_session.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_checks.h"
#include "cli/deploy_request.h"
#include "cli/deploy_wait.h"
#include "cli/json_output.h"
#include "cli/upload_progress.h"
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
  PLOVEX_TRY_ASSIGN(auto signIn, resolveSignIn(env, flags));
  // Taken while signIn is still whole, since its host and token are moved out at the end.
  env.refusedCredentialHint = refusedHint(signIn);
  if (signIn.withheldFor) {
    // Goes to standard error, so it does not mix with the JSON a script may read from standard
    // output.
    env.err << "Warning: not sending the stored token for " << Inert::line(*signIn.withheldFor)
            << " to " << Inert::line(signIn.host) << "\n";
  }
  return DeployTarget{std::move(signIn.host), std::move(signIn.token)};
}

base::Result<apiclient::DeployResponse> sendDeploy(Env& env, const DeployTarget& target,
                                                   std::string_view body, const WalkReport& report,
                                                   bool json) {
  if (!json) {
    env.out << (Text() << "Deploying " << report.fileCount << " files to ")
            << Inert::line(target.host) << "...\n";
  }
  std::string baseURL = base::baseURL(target.host);
  auto client = apiclient::Client::New(baseURL, target.key, env.http());
  // The lambda limits the life of the progress line: it is destroyed before the result or an error
  // is handled, so it is finished before later output is written.
  PLOVEX_TRY_ASSIGN(auto response, [&] {
    UploadProgressLine progress(env.err, env.clock, env.stderrIsTerminal && !json);
    return client.Deploy(body, progress.reporter());
  }());
  // A call that succeeds can still carry an error in the reply, so this is checked before anything
  // is reported as deployed.
  if (!response.Error.empty()) return base::fail(response.Error);

  if (json) {
    env.out << deployJSON({response.URL, target.host, static_cast<int64_t>(report.fileCount),
                           static_cast<int64_t>(report.totalSize), response.ClaimToken,
                           response.Site});
    return response;
  }
  env.out << "Deployed! Site live at: " << Inert::line(response.URL) << "\n";
  // A claim token in the reply is what marks the deploy as anonymous here. The JSON branch above
  // passes the token on as a field instead.
  if (!response.ClaimToken.empty()) {
    env.out << Inert::text(claimInstructions(baseURL, response.ClaimToken));
  }
  return response;
}

}  // namespace

base::Result<void> runDeploy(Env& env, const Invocation& call) {
  const std::string& dir = call.args[0];
  std::string site = call.text("site");
  bool dryRun = call.on("dry-run");
  bool json = call.on("json");

  // A dry run needs no sign-in: the credential file is not even read.
  DeployTarget target;
  if (!dryRun) {
    TargetFlags chosen;
    // A flag that was not given leaves its field of chosen untouched, which keeps "not given"
    // apart from a given value.
    if (call.isGiven("host")) chosen.host = call.text("host");
    if (call.isGiven("key")) chosen.key = call.text("key");
    PLOVEX_TRY_ASSIGN(target, resolveTarget(env, chosen));
  }
  // In a dry run the key is still empty, but this call refuses waiting together with a dry run
  // before it looks at the key. The user therefore gets the message about the flags, not one about
  // signing in.
  PLOVEX_TRY_ASSIGN(auto waiting, deployWaitOptions(env, call, !target.key.empty()));

  PLOVEX_TRY(checkIsDirectory(dir));
  std::string noFiles = "no text files found in " + base::inertLine(dir);
  WalkOptions options;
  if (dryRun) {
    // The key that would be used, as far as it is known without reading the
    // stored sign-in.
    options.apiKey = call.text("key");
    // The flag wins over the environment variable, which is read only when the flag is empty.
    if (options.apiKey.empty()) options.apiKey = env.getenv("PLOVEX_KEY").value_or("");
    DiscardingSink discard;
    PLOVEX_TRY_ASSIGN(auto report,
                      base::withContext("collecting files", collectFiles(dir, discard, options)));
    if (json) {
      env.out << dryRunJSON(report);
    } else {
      writeWalkListing(report, env.out);
    }
    // Checked after the listing is printed, so the user can see what the walk found before the
    // command fails.
    if (report.fileCount == 0) return base::fail(noFiles);
    return {};
  }
  PLOVEX_TRY(confirmNotHome(env, dir, call.on("yes")));
  options.apiKey = target.key;
  PLOVEX_TRY_ASSIGN(auto linked, deployLink(env, call, dir, target.host));
  // Cannot override --site: deployLink returns no link when that flag was given.
  if (linked) site = linked->link.instance;
  DeployBodyWriter body;
  // The body already holds the files when this returns, so the checks below work from the report
  // alone. Each of them must stay ahead of sendDeploy.
  PLOVEX_TRY_ASSIGN(auto report,
                    base::withContext("collecting files", collectFiles(dir, body, options)));
  writeWalkWarnings(report, env.err);
  if (report.fileCount == 0) return base::fail(noFiles);
  if (!call.on("allow-secrets")) {
    PLOVEX_TRY(refuseSecrets(report, dir));
  }
  PLOVEX_TRY(refuseOverLimits(report, dir));
  // Finishing moves the body out of the writer, so it can be sent once and not built on
  // afterwards.
  auto sent = sendDeploy(env, target, body.finish(site), report, json);
  // For a linked folder the failure may come from the link itself, so it gets a chance to be
  // explained in those terms.
  if (!sent && linked) {
    return base::fail(linkedDeployFailure(env, target.host, target.key, *linked, sent.error()));
  }
  if (!sent) return base::fail(sent.error());
  if (waiting.wait) return waitForDeploy(env, target.host, target.key, site, *sent, waiting);
  return {};
}

}  // namespace cli
