#include "cli/deploy_wait.h"

#include "base/host.h"
#include "cli/wait_build.h"

namespace cli {

namespace {

base::Error usageError(Env& env, const Invocation& call, Words message) {
  env.err << message << "\n";
  printCommandUsage(env.err, call.command);
  return base::exitRequest(base::ExitStatus::Usage);
}

}  // namespace

base::Result<DeployWait> deployWaitOptions(Env& env, const Invocation& call, bool haveKey) {
  DeployWait options;
  options.wait = call.on("wait");
  if (!options.wait) return options;
  if (auto refused = refuseWaitWithJSON(env, call, "wait"); !refused) {
    return base::fail(refused.error());
  }
  if (call.on("dry-run")) {
    return base::fail(usageError(env, call, "-wait and -dry-run do not go together"));
  }
  auto timeout = waitTimeout(env, call);
  if (!timeout) return base::fail(timeout.error());
  options.timeout = *timeout;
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
  auto linked = linkedInstance(dir, host);
  if (!linked) return base::fail(linked.error());
  if (*linked) {
    env.err << "Using instance " << Inert::line((*linked)->link.instance) << " from "
            << Inert::line((*linked)->path) << "\n";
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
  auto newest = newestDeploymentID(client, instance);
  if (!newest) return base::fail(newest.error());
  return followBuild(env, client, BuildWatch{instance, *newest, options.timeout});
}

}  // namespace cli
