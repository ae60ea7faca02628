/*
 * Handles what surrounds a deploy when a folder is linked or the user wants to wait for the build.
 * The options are checked before anything is sent, the link is looked up before the files are
 * collected, and the last two functions take over once the service has answered. Failure
 * explanations and waiting each make their own client from the same host and key.
 */
#include "cli/deploy_wait.h"

#include "base/host.h"
#include "base/try.h"
#include "cli/wait_build.h"

namespace cli {

namespace {

base::Error usageError(Env& env, const Invocation& call, Words message) {
  // The message and usage are printed here, so the returned error carries just the exit status.
  env.err << message << "\n";
  printCommandUsage(env.err, call.command);
  return base::exitRequest(base::ExitStatus::Usage);
}

}  // namespace

base::Result<DeployWait> deployWaitOptions(Env& env, const Invocation& call, bool haveKey) {
  DeployWait options;
  options.wait = call.on("wait");
  // Without --wait the timeout flag is not looked at, and the timeout stays zero.
  if (!options.wait) return options;
  PLOVEX_TRY(refuseWaitWithJSON(env, call, "wait"));
  // Must come before the key check: a dry run reads no stored sign-in, so haveKey is false there
  // and the user would be told to log in instead.
  if (call.on("dry-run")) {
    return base::fail(usageError(env, call, "-wait and -dry-run do not go together"));
  }
  PLOVEX_TRY_ASSIGN(options.timeout, waitTimeout(env, call));
  if (!haveKey) {
    return base::fail(
        "deploy --wait reads the build with your sign-in: run plovex-cli login, or give --key");
  }
  return options;
}

base::Result<std::optional<LinkedInstance>> deployLink(Env& env, const Invocation& call,
                                                       const std::string& dir,
                                                       const std::string& host) {
  // --site on the command line wins over the link.
  if (call.isGiven("site")) return std::nullopt;
  PLOVEX_TRY_ASSIGN(auto linked, linkedInstance(dir, host));
  if (linked) {
    // Said on standard error because the user did not type this instance, and standard output may
    // be carrying JSON.
    env.err << "Using instance " << Inert::line(linked->link.instance) << " from "
            << Inert::line(linked->path) << "\n";
  }
  return linked;
}

base::Error linkedDeployFailure(Env& env, const std::string& host, const std::string& key,
                                const LinkedInstance& linked, base::Error failure) {
  // Without a key the service shows no instance to look for.
  if (key.empty()) return failure;
  auto client = apiclient::Client::New(base::baseURL(host), key, env.http());
  return explainLinkFailure(client, linked, std::move(failure));
}

base::Result<void> waitForDeploy(Env& env, const std::string& host, const std::string& key,
                                 const std::string& site, const apiclient::DeployResponse& reply,
                                 const DeployWait& options) {
  // For a linked folder, site already holds the link's instance, so the branch below runs only
  // when neither the flag nor a link named one.
  std::string instance = site;
  if (instance.empty()) {
    // A new instance: the reply says which, in words we check before they
    // go into a request path.
    instance = reply.SiteInstanceID.substr(0, 8);
    if (!isLinkableInstance(instance)) {
      return base::fail(
          "cannot wait for the build: the service did not say which instance it deployed to");
    }
  }
  auto client = apiclient::Client::New(base::baseURL(host), key, env.http());
  // Asked after the deploy was accepted, and this one ID is then followed until the build ends or
  // the timeout from the options runs out.
  PLOVEX_TRY_ASSIGN(auto newest, newestDeploymentID(client, instance));
  return followBuild(env, client, BuildWatch{instance, newest, options.timeout});
}

}  // namespace cli
