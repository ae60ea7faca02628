#include "apiclient/client.h"
#include "base/build_config.h"
#include "base/format.h"
#include "base/host.h"
#include "cli/collect_files.h"
#include "cli/commands.h"
#include "cli/deploy_request.h"
#include "cli/flags.h"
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
  if (host == storedHost) return {std::move(host), stored.Token};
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

base::Result<void> runDeploy(Env& env, const Args& args) {
  FlagSet flags("deploy", env.err);
  // The key's default comes from PLOVEX_KEY below, never shown in the listing.
  std::string& key = flags.text("key", "", "API key (or set PLOVEX_KEY env var)");
  std::string& site =
      flags.text("site", "", "Deploy to existing instance (short ID or custom name)");
  std::string& host = flags.text("host", std::string(base::defaultServiceHost), "Plovex host");
  bool& dryRun =
      flags.boolean("dry-run", "List what would be sent and what would be left out; send nothing");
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
