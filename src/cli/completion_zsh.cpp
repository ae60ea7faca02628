/*
 * Builds the zsh completion script by putting generated parts between three fixed pieces of shell
 * text. The first piece opens the completion function, the second picks between completing the
 * command word and completing its arguments, and the third closes what the others left open.
 * Between them go two arrays of described words and one case branch per command, both read from
 * the command table. The pieces are not valid shell on their own, so their order in the script
 * matters.
 */
#include <string>

#include "base/concat.h"
#include "cli/completion_parts.h"
#include "cli/completion_scripts.h"
#include "cli/synopsis.h"

namespace cli {

namespace {

// Ends inside the still open body of _plovex-cli: the arrays that zshScript writes next become
// locals of that function, and the brace is closed in the ending piece.
constexpr std::string_view helpers = R"zsh(#compdef plovex-cli
# zsh completion for plovex-cli, made from the program's command table
# ("plovex-cli completion zsh" prints it).

# Short IDs of the signed-in user's instances, one a line. A list that fails,
# prints something other than its table or takes longer than two seconds
# gives nothing, and nothing it writes to standard error reaches the terminal.
# The IDs come from the service: one that is not a plain word of letters,
# digits, ".", "_" and "-" is left out, so that nothing a shell would expand,
# run or read as a flag gets onto the command line.
_plovex_cli_instance_ids() {
  whence -p timeout >/dev/null || return 0
  local table
  table=$(timeout -k 1 2 plovex-cli list 2>/dev/null </dev/null) || return 0
  print -r -- "$table" | awk 'NR == 1 && $1 != "ID" { exit }
      NR > 1 && $1 ~ /^[A-Za-z0-9][A-Za-z0-9._-]*$/ { print $1 }'
}

_plovex_cli_instances() {
  local -a ids expl
  ids=(${(f)"$(_plovex_cli_instance_ids)"})
  _wanted instances expl 'instance' compadd -a ids
}

_plovex-cli() {
)zsh";

// At the second word the command itself is being completed, so the function offers options or
// commands and returns. Later words drop the program name and lower CURRENT to match, which makes
// the command word the first of words, as _arguments expects. The text stops after "case ... in",
// so the command branches must follow directly.
constexpr std::string_view dispatch = R"zsh(
  if (( CURRENT == 2 )); then
    if [[ $PREFIX == -* ]]; then
      _describe -t options 'plovex-cli option' options
    else
      _describe -t commands 'plovex-cli command' commands
    fi
    return
  fi

  # The flags take one dash or two and may stand anywhere before "--".
  local -a help
  help=('(- *)'{-help,--help}'[show usage]')

  local command=$words[2]
  shift words
  (( CURRENT-- ))
  case $command in
)zsh";

// Closes the case and the function opened by the earlier pieces. When compinit autoloads the
// script, the first call runs the whole file, so the function must then be called by hand. When it
// is sourced, it only needs registering.
constexpr std::string_view ending = R"zsh(  esac
}

# Loaded by compinit as an autoloaded function, or sourced directly.
if [[ $funcstack[1] == _plovex-cli ]]; then
  _plovex-cli "$@"
else
  compdef _plovex-cli plovex-cli
fi
)zsh";

// A description as _arguments reads it between brackets.
std::string bracketed(std::string_view text) {
  std::string out = "[";
  for (char c : text) {
    // An unescaped "]" would end the description early, so "a [b]" becomes "[a \[b\]]". The
    // backslash is escaped too, to keep it literal.
    if (c == '\\' || c == ']' || c == '[') out += '\\';
    out += c;
  }
  out += ']';
  return out;
}

// The message and action of an argument or a flag's value: "instance:action".
std::string valueAction(std::string_view name) {
  std::string action(name);
  for (char& c : action) {
    // Only the message shown to the user loses its dashes. The kind is still looked up by the
    // original name below.
    if (c == '-') c = ' ';
  }
  switch (valueKind(name)) {
    case ValueKind::Instance:
      action += ":_plovex_cli_instances";
      break;
    case ValueKind::Directory:
      action += ":_files -/";
      break;
    case ValueKind::Shell:
      // A list in parentheses is a fixed set of candidates: ":(bash zsh fish)".
      base::append(action, ":(", shellNames(" ", " "), ")");
      break;
    case ValueKind::Free:
      // A single space as the action makes _arguments show the message without offering matches.
      action += ": ";
      break;
  }
  return action;
}

// The _arguments entry of a flag: both spellings, and its one-letter name.
std::string flagEntry(const FlagDefinition& flag) {
  // A value flag named key, with short name k, help "API key" and value name key, gives '(-key
  // --key -k)'{-key=,--key=,-k}'[API key]:key: '. The "=" lets the value follow in the same word
  // or in the next one. The list in parentheses stops the other spellings from being offered once
  // one is used.
  std::string_view valued = flag.kind == FlagKind::Text ? "=" : "";
  std::string exclusions = base::concat("(-", flag.name, " --", flag.name);
  std::string spellings = base::concat("{-", flag.name, valued, ",--", flag.name, valued);
  if (!flag.shortName.empty()) {
    base::append(exclusions, " -", flag.shortName);
    base::append(spellings, ",-", flag.shortName);
  }
  std::string description = bracketed(flag.help);
  if (flag.kind == FlagKind::Text) base::append(description, ":", valueAction(flag.valueName));
  // The braces stay outside the quotes so that zsh expands them into one entry per spelling.
  // Quoting the whole entry would leave them as plain text.
  return base::concat(posixQuoted(base::concat(exclusions, ")")), spellings, "}",
                      posixQuoted(description));
}

std::string commandCase(const Command& command) {
  // The command word and its aliases form one pattern, such as "a|b)", so an alias completes
  // exactly like its command.
  std::string text = base::concat("    ", joined(commandWords(command), "|"), ")\n");
  if (!command.parsesArgs)
    return base::concat(text, "      _message 'no more arguments'\n      ;;\n");
  // Each entry below starts with a backslash and a line break, which continues this one _arguments
  // call. The line break after the loops has no backslash and ends it.
  text += "      _arguments -S $help";
  for (const FlagDefinition& flag : command.flags) {
    base::append(text, " \\\n        ", flagEntry(flag));
  }
  size_t position = 0;
  for (const SynopsisArgument& argument : synopsisArguments(command)) {
    // Positions count from 1. A required first argument starts "1:", and an optional one starts
    // "1::".
    std::string entry = base::concat(std::to_string(++position), argument.optional ? "::" : ":",
                                     valueAction(argument.name));
    base::append(text, " \\\n        ", posixQuoted(entry));
  }
  text += "\n      ;;\n";
  return text;
}

// The lines of a zsh array of "word:description" items.
std::string describedItems(const std::vector<std::string_view>& words, std::string_view about) {
  std::string items;
  for (std::string_view word : words) {
    // The first colon ends the word and starts its description, so colons in the summary do no
    // harm.
    base::append(items, "    ", posixQuoted(base::concat(word, ":", about)), "\n");
  }
  return items;
}

}  // namespace

// Both arrays are written before the dispatch piece because its first test already reads them. The
// command branches come last, inside the case that piece opens.
std::string zshScript() {
  std::string script(helpers);
  script += "  local -a commands\n  commands=(\n";
  for (const Command& command : commandTable()) {
    script += describedItems(commandWords(command), command.summary);
  }
  script += "  )\n  local -a options\n  options=(\n";
  for (const Command& command : commandTable()) {
    script += describedItems(command.optionForms, command.summary);
  }
  script += "  )\n";
  script += dispatch;
  for (const Command& command : commandTable()) script += commandCase(command);
  script += ending;
  return script;
}

}  // namespace cli
