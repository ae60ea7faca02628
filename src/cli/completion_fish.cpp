/*
 * Builds the fish completion script as one string of helper functions followed by "complete" lines
 * made from the command table. fishScript first writes the command words and gathers the flags,
 * merging equal definitions, then writes the option forms, the flags and finally the arguments.
 * Most conditions in these lines call the functions defined in helpers by name, so the two must
 * change together. Text placed in the script as a quoted word passes through fishQuoted.
 */
#include <algorithm>
#include <string>

#include "base/concat.h"
#include "cli/completion_parts.h"
#include "cli/completion_scripts.h"
#include "cli/synopsis.h"

namespace cli {

namespace {

// The line "complete -c plovex-cli -f" at the end turns off fish's file names, so an argument
// without a line of its own offers nothing. In __plovex_cli_argument, after "open --host h" the
// flag is skipped along with the word it takes, so before stays 0 and the test for position 1
// holds.
constexpr std::string_view helpers =
    R"fish(# fish completion for plovex-cli, made from the program's command table
# ("plovex-cli completion fish" prints it).

# Short IDs of the signed-in user's instances, one a line. A list that fails,
# prints something other than its table or takes longer than two seconds
# gives nothing, and nothing it writes to standard error reaches the terminal.
# The IDs come from the service: one that is not a plain word of letters,
# digits, ".", "_" and "-" is left out, so that nothing a shell would expand,
# run or read as a flag gets onto the command line.
function __plovex_cli_instances
    command -q timeout; or return 0
    set -l table (timeout -k 1 2 plovex-cli list 2>/dev/null </dev/null); or return 0
    printf '%s\n' $table | awk 'NR == 1 && $1 != "ID" { exit }
        NR > 1 && $1 ~ /^[A-Za-z0-9][A-Za-z0-9._-]*$/ { print $1 }'
end

function __plovex_cli_needs_command
    test (count (commandline -opc)) -eq 1
end

# True when the command word is one of the arguments.
function __plovex_cli_using
    set -l words (commandline -opc)
    test (count $words) -ge 2; and contains -- $words[2] $argv
end

# True when the word being completed is argument number $argv[1] of the
# command: flags may stand anywhere, "--" ends them, and the flags named in
# $argv[2..] take the next word as their value.
function __plovex_cli_argument
    set -l position $argv[1]
    set -l valued $argv[2..-1]
    set -l words (commandline -opc)[3..-1]
    set -l value_next 0
    set -l ended 0
    set -l before 0
    for word in $words
        if test $ended = 0 -a $value_next = 1
            set value_next 0
        else if test $ended = 0 -a "$word" = --
            set ended 1
        else if test $ended = 0; and string match -qr -- '^-[^0-9]' $word
            contains -- (string replace -r -- '^--?' '' $word) $valued; and set value_next 1
        else
            set before (math $before + 1)
        end
    end
    test $value_next = 0 -a $before = (math $position - 1)
end

complete -c plovex-cli -f

)fish";

// The text in single quotes for fish, where a backslash escapes a quote and
// itself.
std::string fishQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // "Remove a directory's link" becomes 'Remove a directory\'s link'. Other characters need no
    // escape, as fish expands nothing inside single quotes.
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// What complete offers for an argument or a flag's value; empty for nothing.
std::string offered(std::string_view name) {
  // Each result begins with a space, so it can be appended directly to a line. The command
  // substitutions stay in single quotes so that fish runs them when completing, not when it loads
  // the script.
  switch (valueKind(name)) {
    case ValueKind::Instance:
      return " -a '(__plovex_cli_instances)'";
    case ValueKind::Directory:
      return " -a '(__fish_complete_directories)'";
    case ValueKind::Shell:
      return " -a " + fishQuoted(shellNames(" ", " "));
    case ValueKind::Free:
      break;
  }
  return "";
}

// How complete declares one spelling of a command-line option: "--version"
// as "-l version", "-V" as "-s V" and "-help" as "-o help".
std::string optionSpelling(std::string_view form) {
  // The double dash has to be tested first, and what remains is told apart by length. The first
  // character is dropped unseen, so a form must begin with a dash.
  if (form.starts_with("--")) return base::concat("-l ", form.substr(2));
  if (form.size() == 2) return base::concat("-s ", form.substr(1));
  return base::concat("-o ", form.substr(1));
}

// Declares each flag with both -o and -l because the program takes one dash or two. For "yes" of
// delete this gives "-o yes -l yes -s y" and its help text, under a condition naming the words
// passed in.
std::string flagLine(const FlagDefinition& flag, const std::vector<std::string_view>& words) {
  std::string line;
  base::append(line, "complete -c plovex-cli -n ",
               fishQuoted(base::concat("__plovex_cli_using ", joined(words, " "))));
  base::append(line, " -o ", flag.name, " -l ", flag.name);
  if (!flag.shortName.empty()) base::append(line, " -s ", flag.shortName);
  // With -x the flag requires a value and offers no files; when offered returns nothing, the user
  // simply gets no proposals for it.
  if (flag.kind == FlagKind::Text) base::append(line, " -x", offered(flag.valueName));
  base::append(line, " -d ", fishQuoted(flag.help), "\n");
  return line;
}

// The lines that offer what each argument of the command takes.
std::string argumentLines(const Command& command) {
  // Collects the flags whose next word is a value, which __plovex_cli_argument must not count as
  // an argument. Each name brings its own leading space, so the list can follow the position
  // number directly.
  std::string valued;
  for (const FlagDefinition& flag : command.flags) {
    if (flag.kind != FlagKind::Text) continue;
    base::append(valued, " ", flag.name);
    if (!flag.shortName.empty()) base::append(valued, " ", flag.shortName);
  }
  std::string lines;
  size_t position = 0;
  for (const SynopsisArgument& argument : synopsisArguments(command)) {
    // Counted before the skip below, so an argument that offers nothing still uses up its number
    // and later ones keep theirs.
    ++position;
    std::string values = offered(argument.name);
    if (values.empty()) continue;
    std::string condition =
        base::concat("__plovex_cli_using ", joined(commandWords(command), " "),
                     "; and __plovex_cli_argument ", std::to_string(position), valued);
    std::string description(argument.name);
    // Shifts the first letter to upper case, so "instance" is shown as "Instance". This relies on
    // a name that is not empty and starts with a lower-case ASCII letter.
    description[0] = static_cast<char>(description[0] - 'a' + 'A');
    base::append(lines, "complete -c plovex-cli -n ", fishQuoted(condition), values, " -d ",
                 fishQuoted(description), "\n");
  }
  return lines;
}

// A flag's lines are shared by the commands that take the very same flag.
struct FlagUse {
  // Points into the static command table and owns nothing.
  const FlagDefinition* flag;
  std::vector<std::string_view> words;
};

}  // namespace

std::string fishScript() {
  std::string script(helpers);
  std::vector<std::string_view> parsing;
  std::vector<FlagUse> uses;
  for (const Command& command : commandTable()) {
    auto words = commandWords(command);
    base::append(script, "complete -c plovex-cli -n __plovex_cli_needs_command -a ",
                 fishQuoted(joined(words, " ")), " -d ", fishQuoted(command.summary), "\n");
    // Help is offered as a command word above but contributes no flags.
    if (!command.parsesArgs) continue;
    parsing.insert(parsing.end(), words.begin(), words.end());
    for (const FlagDefinition& flag : command.flags) {
      // Whole definitions are compared, not just names: deploy and delete both have "yes", but
      // with different help, so each keeps its own line, while the shared --host is written once
      // for all its commands.
      auto use = std::ranges::find_if(uses, [&](const FlagUse& u) { return *u.flag == flag; });
      if (use == uses.end()) {
        uses.push_back({&flag, words});
      } else {
        use->words.insert(use->words.end(), words.begin(), words.end());
      }
    }
  }
  for (const Command& command : commandTable()) {
    if (command.optionForms.empty()) continue;
    script += "complete -c plovex-cli -n __plovex_cli_needs_command";
    // The spellings of one command share a line and a description, as in "-l version -s V" for
    // version.
    for (std::string_view form : command.optionForms)
      base::append(script, " ", optionSpelling(form));
    base::append(script, " -d ", fishQuoted(command.summary), "\n");
  }
  script +=
      "\n# Flags take one dash or two (-host and --host are the same flag) and may\n"
      "# stand before or after the arguments.\n";
  // The help flag is not in the table, so its line is written here for the commands that parse
  // arguments.
  base::append(script, "complete -c plovex-cli -n ",
               fishQuoted(base::concat("__plovex_cli_using ", joined(parsing, " "))),
               " -o help -l help -d 'Show usage'\n");
  for (const FlagUse& use : uses) script += flagLine(*use.flag, use.words);
  script += "\n";
  for (const Command& command : commandTable()) {
    if (command.parsesArgs) script += argumentLines(command);
  }
  return script;
}

}  // namespace cli
