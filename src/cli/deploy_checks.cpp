/*
 * Decides whether a directory may be deployed and words each refusal. Two checks look at the
 * directory itself before its files are read, and two look at the report of the finished walk.
 * Success is an empty result, while failure carries the message to show. Paths are made inert
 * before they enter a message, so odd characters in a name cannot disturb the terminal.
 */
#include "cli/deploy_checks.h"

#include "base/terminal_text.h"
#include "cli/confirm.h"
#include "platform/files.h"

namespace cli {

namespace {

// A path under the directory as typed: "site" and "a.txt" give "site/a.txt".
std::string underTyped(const std::string& dir, std::string_view relative) {
  std::string path = dir;
  // A directory typed with its slash gets no second one: "site/" and "a.txt" also give
  // "site/a.txt".
  if (path.empty() || path.back() != '/') path += '/';
  path += relative;
  return base::inertLine(path);
}

bool holds(const std::string& dir, const std::string& path) {
  // The slash test keeps "/home/an" from holding "/home/ann". The index is in range because equal
  // paths were accepted just before, so path is longer than dir. "/" needs its own case because it
  // already ends in the slash being looked for. Both paths must be resolved ones without a
  // trailing slash.
  return dir == "/" || path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
}

base::Result<void> failWithHint(const std::string& error, const std::string& hint) {
  // The hint goes out as the error's second line, after "Error: ".
  return base::fail(error + "\n" + hint);
}

}  // namespace

base::Result<void> checkIsDirectory(const std::string& dir) {
  auto info = platform::statPath(dir);
  if (!info && platform::isNotFound(info.error())) {
    return base::fail(base::inertLine(dir) + " does not exist");
  }
  if (!info || info->type != platform::FileType::Directory) {
    return base::fail(base::inertLine(dir) + " is not a directory");
  }
  return {};
}

base::Result<void> confirmNotHome(Env& env, const std::string& dir, bool yes) {
  if (yes) return {};
  // Resolving both sides means that a symbolic link or a path like "../ann" is still recognised as
  // the home directory.
  auto resolved = platform::realPath(dir);
  if (!resolved) return {};  // the walk says what is wrong with it
  std::optional<std::string> home;
  if (auto typedHome = env.homeDir(); typedHome && !typedHome->empty()) {
    if (auto realHome = platform::realPath(*typedHome)) home = *realHome;
  }
  bool isHome = home && *resolved == *home;
  // With home at "/home/ann", the directory "/home" goes on to the question and "/home/ann/site"
  // passes. "/" is tested separately, so it is caught even when the home directory is unknown.
  if (!isHome && *resolved != "/" && !(home && holds(*resolved, *home))) return {};
  if (canAsk(env)) {
    if (askYesNo(env, Text() << "Deploy your whole home directory? [y/N] ")) return {};
    env.err << "Not deployed.\n";
    return base::fail(base::exitRequest(base::ExitStatus::Failure));
  }
  // Without a terminal nobody can answer, so the deploy fails and names the flag that allows it.
  return base::fail(base::inertLine(dir) +
                    (isHome ? " is your home directory" : " holds your home directory") +
                    "; deploy a site's own folder, or pass --yes");
}

base::Result<void> refuseSecrets(const WalkReport& report, const std::string& dir) {
  const WalkEntry* secret = report.firstSecret();
  // A null entry means the walk recorded no secret.
  if (secret == nullptr) return {};
  return failWithHint(underTyped(dir, secret->name) + ":" + std::to_string(secret->secretLine) +
                          " holds " + std::string(secretDescription(secret->secret)) +
                          "; nothing was deployed",
                      "Leave it out with " + underTyped(dir, ".plovexignore") +
                          ", or pass --allow-secrets to deploy it anyway");
}

base::Result<void> refuseOverLimits(const WalkReport& report, const std::string& dir) {
  if (!report.overLimits()) return {};
  return failWithHint(base::inertLine(dir) + " is over the limits: " + exceededLimits(report) +
                          "; nothing was deployed",
                      "Run \"plovex-cli deploy --dry-run " + base::inertLine(dir) +
                          "\" to see every file, and leave files out with " +
                          underTyped(dir, ".plovexignore"));
}

}  // namespace cli
