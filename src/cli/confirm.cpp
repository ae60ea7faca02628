#include "cli/confirm.h"

#include "base/unicode_text.h"

namespace cli {

bool canAsk(const Env& env) { return env.stdinIsTerminal && env.stderrIsTerminal; }

bool askYesNo(Env& env, std::string_view question) {
  env.err << question;
  std::optional<std::string> line = env.in.readLine();
  if (!line) env.err << "\n";  // the answer never came: end the prompt's line
  std::string answer = base::toLowerSimple(base::trimUnicodeSpace(line.value_or("")));
  return answer == "y" || answer == "yes";
}

base::Result<void> confirmDelete(Env& env, const std::string& identifier, bool yes) {
  if (yes || !canAsk(env)) return {};
  if (askYesNo(env, "Delete instance " + identifier + "? [y/N] ")) return {};
  env.err << "Not deleted.\n";
  return base::fail(base::exitRequest(base::ExitStatus::Failure));
}

}  // namespace cli
