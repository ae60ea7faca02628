/*
 * Builds the bash completion script as one string, out of fixed shell text and parts generated
 * from the command table. bashScript appends the pieces in order, and that order is binding,
 * because helpers and argumentsFunction each stop in the middle of a shell function that the next
 * appended lines continue. commandCase writes one branch per command, whose variables the fixed
 * shell functions read when the user presses the completion key. The names returned by kindName
 * link the two sides: they are written into those variables and matched by the case labels of
 * _plovex_cli_value.
 */
#include <string>

#include "base/concat.h"
#include "cli/completion_parts.h"
#include "cli/completion_scripts.h"
#include "cli/synopsis.h"

namespace cli {

namespace {

// The helpers that do not depend on the commands.
constexpr std::string_view helpers =
    R"bash(# bash completion for plovex-cli                           -*- shell-script -*-
#
# Made from the program's command table ("plovex-cli completion bash" prints
# it). Self-contained: it needs nothing from the bash-completion package, so
# it can also be sourced directly from ~/.bashrc.

# Short IDs of the signed-in user's instances, one a line. A list that fails,
# prints something other than its table or takes longer than two seconds
# gives nothing, and nothing it writes to standard error reaches the terminal.
# The IDs come from the service: one that is not a plain word of letters,
# digits, ".", "_" and "-" is left out, so that nothing a shell would expand,
# run or read as a flag gets onto the command line.
_plovex_cli_instances() {
  command -v timeout >/dev/null 2>&1 || return 0
  local table
  table=$(timeout -k 1 2 plovex-cli list 2>/dev/null </dev/null) || return 0
  printf '%s\n' "$table" | awk 'NR == 1 && $1 != "ID" { exit }
      NR > 1 && $1 ~ /^[A-Za-z0-9][A-Za-z0-9._-]*$/ { print $1 }'
}

# Sets COMPREPLY to the words after $1 that begin with $1. Plain matching
# rather than compgen -W, which would expand the words: instance IDs come from
# the service.
_plovex_cli_matching() {
  local prefix=$1 word
  shift
  COMPREPLY=()
  for word; do
    [[ $word == "$prefix"* ]] && COMPREPLY+=("$word")
  done
}

# Sets COMPREPLY to the instance IDs that begin with $1.
_plovex_cli_instance_words() {
  local ids
  mapfile -t ids < <(_plovex_cli_instances)
  _plovex_cli_matching "$1" "${ids[@]}"
}

# Sets COMPREPLY to the flags named in $1, with one dash when the word being
# completed has one and with two otherwise: the program takes both. A name
# written with its dash (a one-letter flag) is offered as written.
_plovex_cli_flags() {
  local dashes=-- name words=()
  [[ $2 == -* && $2 != --* ]] && dashes=-
  for name in $1; do
    if [[ $name == -* ]]; then
      words+=("$name")
    else
      words+=("$dashes$name")
    fi
  done
  _plovex_cli_matching "$2" "${words[@]}"
}

_plovex_cli_directories() {
  # Quotes and slashes as for file names; only possible inside a completion.
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$1")
}

# Sets COMPREPLY to the words that begin with $2 of an argument or a flag's
# value of the kind $1.
_plovex_cli_value() {
  case $1 in
    instance) _plovex_cli_instance_words "$2" ;;
    directory) _plovex_cli_directories "$2" ;;
)bash";

// The arguments of a command, after the table's description of it.
constexpr std::string_view argumentsFunction = R"bash(
# The arguments of a command, read as the program reads them: flags with one
# or two dashes, anywhere; a value after "=" or, for the flags that take one,
# in the next word; "--" ends the flags.
_plovex_cli_arguments() {
  local cmd=$1 cur=$2 flags text_flags value_flags arguments
  _plovex_cli_command "$cmd" || return 0

  local i word name pending="" ended=0 positionals=0
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)); then
      ((positionals++))
    elif [[ -n $pending ]]; then
      # bash splits "--site=abc" into "--site", "=" and "abc".
      [[ $word == = ]] || pending=""
    elif [[ $word == -- ]]; then
      ended=1
    elif [[ $word != -* || $word == - || $word =~ ^-[0-9]+$ ]]; then
      ((positionals++))
    else
      name=${word#-}
      name=${name#-}
      if [[ ${COMP_WORDS[i + 1]} == = ]]; then
        pending=$name
      elif [[ $name != *=* && $text_flags == *" $name "* ]]; then
        pending=$name
      fi
    fi
  done

  if [[ -n $pending ]]; then
    [[ $cur == = ]] && cur=""
    _plovex_cli_flag_value "$pending" "$cur"
  elif ((!ended)) && [[ $cur == -*=* ]]; then
    # The whole "--site=ab" arrives when "=" is not a word break.
    name=${cur%%=*}
    word=${name#-}
    _plovex_cli_flag_value "${word#-}" "${cur#*=}"
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]="$name=${COMPREPLY[i]}"
    done
  elif ((!ended)) && [[ $cur == -* || ${#arguments[@]} == 0 && -z $cur ]]; then
    # A command that takes no argument offers its flags at once.
    _plovex_cli_flags "$flags" "$cur"
  elif ((positionals < ${#arguments[@]})); then
    _plovex_cli_value "${arguments[positionals]}" "$cur"
  fi
}

# Sets COMPREPLY to the values that begin with $2 of the flag named $1, from
# the "name=kind" words of value_flags.
_plovex_cli_flag_value() {
  local pair
  for pair in $value_flags; do
    [[ ${pair%%=*} == "$1" ]] && _plovex_cli_value "${pair#*=}" "$2"
  done
}

_plovex_cli() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]}

  if ((COMP_CWORD == 1)); then
    if [[ $cur == -* ]]; then
)bash";

// Starts with the "fi" that closes the choice between option forms and command words opened at the
// end of argumentsFunction. Positions after the first go to _plovex_cli_arguments, and the last
// line registers the function with bash.
constexpr std::string_view ending = R"bash(    fi
    return 0
  fi

  _plovex_cli_arguments "${COMP_WORDS[1]}" "$cur"
  return 0
}

complete -F _plovex_cli plovex-cli
)bash";

// The completion name of a kind of value; empty for a value not completed.
std::string_view kindName(ValueKind kind) {
  // These names must equal the case labels in _plovex_cli_value. The labels for instances and
  // directories stand in helpers, and bashScript writes the one for shells.
  switch (kind) {
    case ValueKind::Instance:
      return "instance";
    case ValueKind::Directory:
      return "directory";
    case ValueKind::Shell:
      return "shell";
    case ValueKind::Free:
      return "";
  }
  return "";
}

// One case of _plovex_cli_command: the flags of the command as variables.
std::string commandCase(const Command& command) {
  // "help" is put in by hand because no command lists it among its flags in the table.
  std::string flags = "help";
  // The spaces around each name let the script test for *" $name "* and match whole names only:
  // "host" is found in " key host ", "hos" is not.
  std::string textFlags = " ";
  std::string valuePairs;
  for (const FlagDefinition& flag : command.flags) {
    base::append(flags, " ", flag.name);
    // The short name carries its dash here, so _plovex_cli_flags offers "-y" as written and never
    // "--y". In text_flags and value_flags it has none, because the script strips the dashes from
    // a typed flag before looking it up.
    if (!flag.shortName.empty()) base::append(flags, " -", flag.shortName);
    // A switch takes no value, so it appears in flags only.
    if (flag.kind != FlagKind::Text) continue;
    base::append(textFlags, flag.name, " ");
    if (!flag.shortName.empty()) base::append(textFlags, flag.shortName, " ");
    std::string_view kind = kindName(valueKind(flag.valueName));
    if (kind.empty()) continue;
    // Both spellings get their own pair, since _plovex_cli_flag_value compares the name exactly as
    // the user typed it.
    for (std::string_view name : {flag.name, flag.shortName}) {
      if (name.empty()) continue;
      base::append(valuePairs, valuePairs.empty() ? "" : " ", name, "=", kind);
    }
  }
  std::string arguments;
  for (const SynopsisArgument& argument : synopsisArguments(command)) {
    std::string_view kind = kindName(valueKind(argument.name));
    // The script picks an entry by the number of arguments already typed, so one without
    // completion still needs its place: an instance followed by a free value gives "instance -".
    // The "-" matches no label in _plovex_cli_value and offers nothing, yet keeps the array from
    // looking like that of a command without arguments.
    base::append(arguments, arguments.empty() ? "" : " ", kind.empty() ? "-" : kind);
  }
  std::string text;
  // The " | " between the words makes one case pattern, so an alias selects the same branch as the
  // command's own word.
  base::append(text, "    ", joined(commandWords(command), " | "), ")\n");
  base::append(text, "      flags=\"", flags, "\"\n");
  base::append(text, "      text_flags=\"", textFlags, "\"\n");
  base::append(text, "      value_flags=\"", valuePairs, "\"\n");
  // Left unquoted inside the parentheses so that bash splits the kinds into separate array
  // elements.
  base::append(text, "      arguments=(", arguments, ")\n      ;;\n");
  return text;
}

}  // namespace

std::string bashScript() {
  std::string script(helpers);
  // Adds the last branch to the case statement that helpers leaves open; the next line closes the
  // statement and its function.
  base::append(script, "    shell) _plovex_cli_matching \"$2\" ", shellNames(" ", " "), " ;;\n");
  script += "  esac\n}\n";
  script +=
      "\n# What the program takes after the command word $1: sets flags (\"help\" and the\n"
      "# names, a one-letter one with its dash), text_flags (those that take a\n"
      "# value, between spaces), value_flags (\"name=kind\" for the values offered)\n"
      "# and arguments (the kind of each argument, \"-\" for one not completed).\n"
      "# Fails for a word that is no command, and for help, which reads no flags.\n"
      "_plovex_cli_command() {\n  case $1 in\n";
  for (const Command& command : commandTable()) {
    // A command that parses no arguments gets no branch and falls through to "return 1", upon
    // which _plovex_cli_arguments ends without offering anything.
    if (command.parsesArgs) script += commandCase(command);
  }
  script += "    *) return 1 ;;\n  esac\n}\n";
  script += argumentsFunction;
  std::vector<std::string_view> options;
  std::vector<std::string_view> words;
  // Unlike the loop above, this one takes in help too, since it can be typed as the first word.
  // The two lists stay apart because the script offers option forms only after a dash, here
  // "--version -V -h --help".
  for (const Command& command : commandTable()) {
    options.insert(options.end(), command.optionForms.begin(), command.optionForms.end());
    auto names = commandWords(command);
    words.insert(words.end(), names.begin(), names.end());
  }
  // Fills the branch that argumentsFunction leaves open for a first word starting with a dash; the
  // "else" after it takes the command words.
  base::append(script, "      _plovex_cli_matching \"$cur\" ", joined(options, " "), "\n");
  script += "    else\n";
  base::append(script, "      _plovex_cli_matching \"$cur\" ", joined(words, " "), "\n");
  script += ending;
  return script;
}

}  // namespace cli
