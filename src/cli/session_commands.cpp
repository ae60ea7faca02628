#include "base/build_config.h"
#include "base/try.h"
#include "cli/api_session.h"
#include "cli/commands.h"
#include "cli/json_output.h"
#include "cliauth/credentials.h"
#include "cliauth/login.h"
#include "platform/browser.h"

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

// The host to sign in to, by the rule every command follows: --host,
// PLOVEX_HOST, the stored host, the built-in host. A typed --host always
// counts here, the built-in host too: it is how to move back to it.
base::Result<std::string> loginHost(Env& env, const Invocation& call) {
  std::optional<std::string> flagHost;
  if (call.isGiven("host")) flagHost = call.text("host");
  PLOVEX_TRY_ASSIGN(auto chosen, chosenHost(env, flagHost));
  if (chosen) return std::move(*chosen);
  return storedHost(env).value_or(std::string(base::defaultServiceHost));
}

// Whether a browser could be started at all; without one the browser
// sign-in could only fail.
bool canOpenBrowser(const Env& env) {
  return !platform::browserCommands(env.getenv, "https://localhost/").empty();
}

struct PasswordAnswers {
  std::string email;
  std::string password;
};

// The e-mail address and the password: asked for on standard error at a
// terminal, else the first two lines of standard input. Either one missing
// or empty ends the sign-in before anything is sent.
base::Result<PasswordAnswers> readPasswordAnswers(Env& env) {
  bool asking = env.stdinIsTerminal;
  const char* where =
      asking ? "" : " (standard input: e-mail on the first line, password on the second)";
  PasswordAnswers answers;
  if (asking) env.err << "Email: ";
  answers.email = firstWord(readLine(env.in));
  if (answers.email.empty()) return base::fail(std::string("no e-mail address given") + where);
  if (asking) env.err << "Password: ";
  {
    auto hidden = env.hideTyping();
    answers.password = readLine(env.in);
    // The typed line break was not echoed either.
    if (hidden && hidden->active()) env.err << "\n";
  }
  if (answers.password.empty()) return base::fail(std::string("no password given") + where);
  return answers;
}

}  // namespace

base::Result<void> runLogin(Env& env, const Invocation& call) {
  PLOVEX_TRY_ASSIGN(auto host, loginHost(env, call));

  cliauth::CredentialStore store = credentialStore(env);
  cliauth::SignInDeps deps{env.out,         env.err,   env.http(),     store,
                           env.openBrowser, env.clock, env.randomBytes};
  if (call.on("password")) {
    PLOVEX_TRY_ASSIGN(auto answers, readPasswordAnswers(env));
    return cliauth::LoginPassword(deps, host, answers.email, answers.password);
  }
  if (call.on("device-code") || !canOpenBrowser(env)) {
    return cliauth::LoginDeviceCode(deps, host);
  }
  return cliauth::Login(deps, host);
}

base::Result<void> runLogout(Env& env, const Invocation&) {
  PLOVEX_TRY(credentialStore(env).Delete());
  env.out << "Logged out.\n";
  return {};
}

base::Result<void> runWhoami(Env& env, const Invocation& call) {
  PLOVEX_TRY_ASSIGN(auto session, newAPIClient(env, call));
  auto user = session.client.Me();
  if (!user) return base::fail(apiErrorMessage(user.error()));
  if (!*user) return base::fail("no user in the reply");
  std::string source = "PLOVEX_KEY";
  if (session.source == TokenSource::CredentialFile) {
    PLOVEX_TRY_ASSIGN(source, credentialStore(env).Path());
  }
  if (call.on("json")) {
    env.out << whoamiJSON(session.host, (*user)->Email, source);
    return {};
  }
  env.out << "Logged in to " << Inert::line(session.host) << " as " << Inert::line((*user)->Email)
          << "\n"
          << "Token from " << Inert::line(source) << "\n";
  return {};
}

}  // namespace cli
