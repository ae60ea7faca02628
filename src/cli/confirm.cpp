#include "cli/confirm.h"

#include "base/unicode_text.h"

namespace cli {

bool asksBeforeDeleting(const Env& env, bool yes) {
  return !yes && env.stdinIsTerminal && env.stderrIsTerminal;
}

base::Result<void> confirmDelete(Env& env, const std::string& shown) {
  env.err << "Delete instance " << shown << "? [y/N] ";
  std::optional<std::string> line = env.in.readLine();
  if (!line) env.err << "\n";  // the answer never came: end the prompt's line
  std::string answer = base::toLowerSimple(base::trimUnicodeSpace(line.value_or("")));
  if (answer == "y" || answer == "yes") return {};
  env.err << "Not deleted.\n";
  return base::fail(base::exitRequest(base::ExitStatus::Failure));
}

}  // namespace cli
