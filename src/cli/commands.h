#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/env.h"

namespace cli {

using Args = std::vector<std::string>;

struct Command;
class FlagSet;

// What a command's handler receives: its flags as parsed (defaults filled in)
// and the positional arguments, in order, never more than the command takes.
struct Invocation {
  const Command& command;
  Args args;
  std::map<std::string, std::string, std::less<>> texts;
  std::map<std::string, bool, std::less<>> switches;
  std::set<std::string, std::less<>> given;  // the flags that were on the command line

  // The value of a text flag of the command; empty for a name it does not have.
  const std::string& text(std::string_view name) const;
  // Whether a yes/no flag of the command is on.
  bool on(std::string_view name) const;
  // Whether the flag was on the command line, even with its default value.
  bool isGiven(std::string_view name) const { return given.contains(name); }
};

// One handler per command. Each returns nothing on success or the error whose
// text the user reads after "Error: "; an error carrying base::ExitRequest
// ends the process with its status instead, its text already written.
using Handler = base::Result<void> (*)(Env& env, const Invocation& call);

enum class FlagKind { Text, Switch };

struct FlagDefinition {
  std::string_view name;
  FlagKind kind;
  std::string_view help;
  std::string_view defaultText = {};  // text flags only
  std::string_view shortName = {};    // a second, one-letter name
  // What a text flag's value is, as the manual page and the completions name
  // it; "instance" and "directory" values are completed as such.
  std::string_view valueName = {};

  // Commands that share a flag hold equal definitions of it.
  bool operator==(const FlagDefinition&) const = default;
};

inline constexpr size_t anyArgs = std::numeric_limits<size_t>::max();

// One entry of the command table. Dispatch, the usage texts, the
// suggestions for mistyped words, the shell completions and the manual
// page's command and flag sections all read the table, so a command is one
// entry.
struct Command {
  std::string_view word = {};
  std::vector<std::string_view> aliases = {};
  // Spellings of the command as a top-level option ("--version"); not
  // offered as suggestions.
  std::vector<std::string_view> optionForms = {};
  // As in the usage text: "show <identifier>". Its placeholders name the
  // positional arguments for the completions ("<instance>", "[directory]").
  std::string_view synopsis = {};
  std::string_view summary = {};  // its line in the usage text
  std::string_view about = {};    // the sentence of its own usage; empty: the summary
  std::vector<FlagDefinition> flags = {};
  // Fewer positional arguments, or an empty first one (an identifier or a
  // directory), is an error before the handler runs: "usage: plovex-cli
  // <synopsis>", or the whole usage and status 1 with missingArgsShowsUsage.
  size_t minArgs = 0;
  bool missingArgsShowsUsage = false;
  // More positional arguments are a usage error; with anyArgs the words
  // beyond those the handler uses are ignored.
  size_t maxArgs = anyArgs;
  Handler handler = nullptr;
  // Whether the command sends requests to the service. Such a command takes
  // the shared hostFlag, and the tests run it against hostile replies.
  bool talksToService = false;
  // False for a command that reads no flags and ignores its arguments.
  bool parsesArgs = true;
};

// The flags that commands share, each defined once: --host for every command
// that talks to the service, --json for those that print a result, --key for
// those that may send an API key instead of the stored sign-in.
extern const FlagDefinition hostFlag;
extern const FlagDefinition jsonFlag;
extern const FlagDefinition keyFlag;

// Every command, in the order of the usage text.
const std::vector<Command>& commandTable();

// The entry for a command word, alias or option form; null when none.
const Command* findCommand(std::string_view word);

// The command word or alias closest to a mistyped word, within two edits
// (ties go to the earlier one in the table); empty when none is that close.
std::string_view suggestCommand(std::string_view word);

// The command's flag closest to a mistyped flag name, within two edits
// (ties go to the earlier one in the table); empty when none is that close.
std::string_view suggestFlag(std::string_view name, const Command& command);

// A command's own usage: "Usage: plovex-cli <synopsis>", its sentence, and
// its flag listing when it has flags; on standard output when asked for,
// on standard error after a mistake.
void printCommandUsage(TextOutput to, const Command& command);

// Defines the command's flags, and their short names, in a flag set.
void defineFlags(FlagSet& flags, const Command& command);

base::Result<void> runLogin(Env& env, const Invocation& call);
base::Result<void> runLogout(Env& env, const Invocation& call);
base::Result<void> runDeploy(Env& env, const Invocation& call);
base::Result<void> runList(Env& env, const Invocation& call);
base::Result<void> runShow(Env& env, const Invocation& call);
base::Result<void> runCreate(Env& env, const Invocation& call);
base::Result<void> runDelete(Env& env, const Invocation& call);
base::Result<void> runRename(Env& env, const Invocation& call);
base::Result<void> runDeployments(Env& env, const Invocation& call);
base::Result<void> runLogs(Env& env, const Invocation& call);
base::Result<void> runLink(Env& env, const Invocation& call);
base::Result<void> runUnlink(Env& env, const Invocation& call);
base::Result<void> runOpen(Env& env, const Invocation& call);
base::Result<void> runWhoami(Env& env, const Invocation& call);
base::Result<void> runClaim(Env& env, const Invocation& call);
base::Result<void> runCompletion(Env& env, const Invocation& call);
base::Result<void> runVersion(Env& env, const Invocation& call);
base::Result<void> runHelp(Env& env, const Invocation& call);

}  // namespace cli
