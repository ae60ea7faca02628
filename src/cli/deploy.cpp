#include "base/build_config.h"
#include "base/format.h"
#include "base/host.h"
#include "base/terminal_text.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_request.h"
#include "cli/flags.h"
#include "cliauth/credentials.h"
#include "platform/files.h"

namespace cli {

namespace {

constexpr size_t maxReplySize = 1 << 20;

struct DeployTarget {
  std::string host;
  std::string key;
};

// Without a key, the stored sign-in supplies one, and its host when none was
// chosen. The stored token only ever goes to the host it was issued for.
DeployTarget resolveTarget(Env& env, std::string host, std::string key) {
  if (!key.empty()) return {std::move(host), std::move(key)};
  auto loaded = cliauth::CredentialStore(env.homeDir).Load();
  if (!loaded || !*loaded) return {std::move(host), std::move(key)};
  const cliauth::Credentials& stored = **loaded;
  std::string storedHost =
      stored.Host.empty() ? std::string(base::defaultServiceHost) : stored.Host;
  if (host == base::defaultServiceHost && !stored.Host.empty()) host = stored.Host;
  if (host == storedHost) return {std::move(host), stored.Token};
  env.err << "Warning: not sending the stored token for " << storedHost << " to " << host << "\n";
  return {std::move(host), std::move(key)};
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
                               const std::vector<DeployFile>& files, const std::string& site) {
  env.out << base::format("Deploying %zu files to ", files.size()) << target.host << "...\n";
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
  if (!response) return base::fail("unexpected response: " + base::bodyExcerpt(reply->body));
  if (!response->Error.empty()) return base::fail(response->Error);
  // Without a URL there is nothing to report as live, whatever the status:
  // a gateway's {"message": ...} must not read as a successful deploy.
  if (response->URL.empty()) {
    return base::fail("unexpected response: " + base::bodyExcerpt(reply->body));
  }

  env.out << "Deployed! Site live at: " << base::inertLine(response->URL) << "\n";
  if (!response->ClaimToken.empty()) {
    env.out << base::inertText(claimInstructions(baseURL, response->ClaimToken));
  }
  return {};
}

}  // namespace

base::Result<void> runDeploy(Env& env, const Args& args) {
  FlagSet flags("deploy", env.err);
  // The key's default comes from PLOVEX_KEY below, never shown in the listing.
  std::string& key = flags.text("key", "", "API key (or set PLOVEX_KEY env var)");
  std::string& site =
      flags.text("site", "", "Deploy to existing instance (short ID or custom name)");
  std::string& host = flags.text("host", std::string(base::defaultServiceHost), "Plovex host");
  auto usage = [&] {
    env.err << "Usage: plovex-cli deploy <directory> [flags]\n\nDeploy a directory to Plovex.\n\n"
               "Flags:\n";
    flags.printDefaults();
  };
  flags.setUsage(usage);
  if (auto parsed = flags.parse(args); !parsed) return parsed;
  if (flags.positional().empty()) {
    usage();
    return base::fail(base::exitRequest(1));
  }
  const std::string& dir = flags.positional()[0];
  if (!flags.isSet("key")) key = env.getenv("PLOVEX_KEY").value_or("");

  DeployTarget target = resolveTarget(env, host, key);

  auto info = platform::statPath(dir);
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(dir + " is not a directory");
  }
  auto files = collectFiles(dir, env.err);
  if (!files) return base::failWrapped("collecting files", files.error());
  if (files->empty()) return base::fail("no text files found in " + dir);
  return deployFiles(env, target, *files, site);
}

}  // namespace cli
