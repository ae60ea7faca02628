/*
 * Asks yes-or-no questions on standard error, leaving standard output free for results. Anything
 * short of a clear yes counts as no, and a refused deletion ends as an exit request.
 */
#include "cli/confirm.h"

#include "base/unicode_text.h"

namespace cli {

bool canAsk(const Env& env) { return env.stdinIsTerminal && env.stderrIsTerminal; }

bool askYesNo(Env& env, const Text& question) {
  env.err << question;
  std::optional<std::string> line = env.in.readLine();
  if (!line) env.err << "\n";  // the answer never came: end the prompt's line
  // A missing line becomes an empty string here, so end of input means no.
  std::string answer = base::toLowerSimple(base::trimUnicodeSpace(line.value_or("")));
  return answer == "y" || answer == "yes";
}

bool asksBeforeDeleting(const Env& env, bool yes) { return !yes && canAsk(env); }

base::Result<void> confirmDelete(Env& env, const Text& shown) {
  if (askYesNo(env, Text() << "Delete instance " << shown << "? [y/N] ")) return {};
  env.err << "Not deleted.\n";
  return base::fail(base::exitRequest(base::ExitStatus::Failure));
}

}  // namespace cli
