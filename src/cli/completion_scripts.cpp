/*
 * Maps the shell names a user types to the three script generators, and holds the text rules those
 * generators share. A completion request looks up its argument in one table, has the matching
 * script built as a string and writes it to standard output. The same table supplies the choices
 * in the error for an unknown name, so the lookup and the message cannot disagree.
 */
#include "cli/completion_scripts.h"

#include <array>
#include <utility>

#include "base/concat.h"
#include "base/quote.h"
#include "base/terminal_text.h"
#include "cli/completion_parts.h"

namespace cli {

namespace {

constexpr std::array<std::pair<std::string_view, Shell>, 3> shells = {{
    {"bash", Shell::Bash},
    {"zsh", Shell::Zsh},
    {"fish", Shell::Fish},
}};

}  // namespace

std::optional<Shell> shellNamed(std::string_view name) {
  for (const auto& [shellName, shell] : shells) {
    if (shellName == name) return shell;
  }
  return std::nullopt;
}

std::string shellNames(std::string_view separator, std::string_view last) {
  std::string names;
  for (size_t i = 0; i < shells.size(); ++i) {
    // The separator before the final name is the special one: ", " and " or " give "bash", then ",
    // zsh", then " or fish".
    if (i > 0) names += i + 1 == shells.size() ? last : separator;
    names += shells[i].first;
  }
  return names;
}

std::string completionScript(Shell shell) {
  switch (shell) {
    case Shell::Bash:
      return bashScript();
    case Shell::Zsh:
      return zshScript();
    case Shell::Fish:
      return fishScript();
  }
  return {};
}

ValueKind valueKind(std::string_view name) {
  // Two names lead to instance IDs. A name not listed here falls through to Free, which offers no
  // candidates.
  if (name == "instance" || name == "identifier") return ValueKind::Instance;
  if (name == "directory") return ValueKind::Directory;
  if (name == "shell") return ValueKind::Shell;
  return ValueKind::Free;
}

std::vector<std::string_view> commandWords(const Command& command) {
  std::vector<std::string_view> words{command.word};
  words.insert(words.end(), command.aliases.begin(), command.aliases.end());
  return words;
}

std::string joined(const std::vector<std::string_view>& words, std::string_view separator) {
  std::string text;
  for (std::string_view word : words) {
    // The separator is added only once text has content, so "a" and "b" with "|" give "a|b", and
    // an empty list gives an empty string.
    if (!text.empty()) text += separator;
    text += word;
  }
  return text;
}

std::string posixQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // written and a new one opened: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

base::Result<void> runCompletion(Env& env, const Invocation& call) {
  // Reads the first argument without checking the count, so a call must carry at least one.
  auto shell = shellNamed(call.args[0]);
  if (!shell) {
    return base::fail(base::concat("unknown shell ", base::inertLine(base::quote(call.args[0])),
                                   ": choose ", shellNames(", ", " or ")));
  }
  // Made from the command table alone.
  env.out << Words::composed(completionScript(*shell));
  return {};
}

}  // namespace cli
