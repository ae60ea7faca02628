#include "base/terminal_text.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cliauth/credentials.h"
#include "cliauth/login.h"

namespace cli {

namespace {

// A line of input without its line ending (LF or CR LF); empty at the end
// of input.
std::string readLine(base::Input& in) {
  std::string line = in.readLine().value_or("");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first word of a line: blanks before it skipped, ending at the first
// blank.
std::string firstWord(const std::string& line) {
  auto isBlank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
  };
  size_t start = 0;
  while (start < line.size() && isBlank(line[start])) ++start;
  size_t end = start;
  while (end < line.size() && !isBlank(line[end])) ++end;
  return line.substr(start, end - start);
}

}  // namespace

base::Result<void> runLogin(Env& env, const Invocation& call) {
  const std::string& host = call.text("host");

  cliauth::CredentialStore store(env.homeDir);
  cliauth::SignInDeps deps{env.out, env.http(), store, env.openBrowser, env.clock, env.randomBytes};
  if (call.on("password")) {
    env.out << "Email: ";
    std::string email = firstWord(readLine(env.in));
    env.out << "Password: ";
    std::string secret;
    {
      auto hidden = env.hideTyping();
      secret = readLine(env.in);
      // The typed line break was not echoed either.
      if (hidden && hidden->active()) env.out << "\n";
    }
    return cliauth::LoginPassword(deps, host, email, secret);
  }
  if (call.on("device-code")) return cliauth::LoginDeviceCode(deps, host);
  return cliauth::Login(deps, host);
}

base::Result<void> runLogout(Env& env, const Invocation&) {
  if (auto removed = cliauth::CredentialStore(env.homeDir).Delete(); !removed) return removed;
  env.out << "Logged out.\n";
  return {};
}

base::Result<void> runWhoami(Env& env, const Invocation& call) {
  auto session = newAPIClient(env);
  if (!session) return base::fail(session.error());
  auto user = session->client.Me();
  if (!user) return base::fail(apiErrorMessage(user.error()));
  if (!*user) return base::fail("no user in the reply");
  std::string source = "PLOVEX_KEY";
  if (session->source == TokenSource::CredentialFile) {
    auto path = cliauth::CredentialStore(env.homeDir).Path();
    if (!path) return base::fail(path.error());
    source = *path;
  }
  if (call.on("json")) {
    env.out << whoamiJSON(session->host, (*user)->Email, source);
    return {};
  }
  env.out << "Logged in to " << base::inertLine(session->host) << " as "
          << base::inertLine((*user)->Email) << "\n"
          << "Token from " << base::inertLine(source) << "\n";
  return {};
}

}  // namespace cli
