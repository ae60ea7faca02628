/*
 * Describes the program's commands in one table and finds, corrects and explains them from it.
 * commandTable builds the list once, and findCommand turns a typed word into a pointer into that
 * list. For a word or flag name that matches nothing, suggestCommand and suggestFlag rank the
 * candidates with editDistance. The usage printers compose their text from the same entries, and
 * printCommandUsage gets its flag listing by way of defineFlags. runHelp joins these paths, while
 * the Invocation lookups give handlers their parsed flag values by name.
 */
#include <algorithm>
#include <string>

#include "base/build_config.h"
#include "cli/app.h"
#include "cli/commands.h"
#include "cli/flags.h"
#include "cli/wait_build.h"

namespace cli {

namespace {

// The length check and the cap in editDistance and the starting bounds of both suggest functions
// derive from this value, so they move together when it changes. At 2, even "xy" reaches the alias
// "ls", by two substitutions.
constexpr size_t suggestionDistance = 2;

// Edits (insertions, deletions, substitutions and swaps of neighbours) that
// turn one word into the other, counted up to suggestionDistance + 1: only
// whether a word is close enough to suggest matters, and words that differ
// more in length cannot be.
size_t editDistance(std::string_view a, std::string_view b) {
  constexpr size_t tooFar = suggestionDistance + 1;
  // Each insertion or deletion changes the length by one, so a gap above 2 settles the answer
  // without a table: "rm" against "login" (2 and 5 letters) returns 3. Adding to the smaller side,
  // rather than subtracting, keeps the unsigned sizes from wrapping below zero.
  if (a.size() > b.size() + suggestionDistance || b.size() > a.size() + suggestionDistance) {
    return tooFar;
  }
  // Three rows of the table suffice: a swap looks two rows back.
  std::vector<size_t> rows(3 * (b.size() + 1));
  // Row i lives in slot i % 3, so row 3 overwrites row 0, which no later step reads. Each slot has
  // b.size() + 1 cells, column 0 standing for the empty prefix of b.
  auto row = [&](size_t i) { return rows.data() + (i % 3) * (b.size() + 1); };
  // Making the first j letters of b out of nothing takes j insertions; d[0] = i below is the
  // matching count of deletions.
  for (size_t j = 0; j <= b.size(); ++j) row(0)[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t* d = row(i);
    const size_t* up = row(i - 1);
    const size_t* upUp = row(i + 1);  // i - 2, three rows back being i + 1
    d[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three choices are deleting a letter of a, inserting a letter of b, and keeping or
      // replacing one, which costs nothing when the letters agree.
      d[j] = std::min({up[j] + 1, d[j - 1] + 1, up[j - 1] + cost});
      // A swap costs one edit on top of the cell before both letters. For "lsit" and "list", at i
      // = 3 and j = 3 the pair "si" faces "is", so the cell becomes upUp[1] + 1 = 1, and the final
      // "t" keeps it there. The test on i also matters because in row 1 the slot behind upUp holds
      // no earlier row yet.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[j] = std::min(d[j], upUp[j - 2] + 1);
      }
    }
  }
  // Words of similar length can still differ more than the limit: "abcd" and "wxyz" come out as 4
  // and are returned as 3, so callers see a single value for too far.
  return std::min(row(a.size())[b.size()], tooFar);
}

// Where the descriptions of the usage text begin.
constexpr size_t synopsisWidth = 34;

}  // namespace

// Scripts read a command's result as one JSON document instead of the text.
const FlagDefinition jsonFlag{"json", FlagKind::Switch, "Print the result as one JSON document"};

// Every command that talks to the service takes the same --host; without it
// PLOVEX_HOST, the signed-in host and the built-in host apply in that order.
const FlagDefinition hostFlag{.name = "host",
                              .kind = FlagKind::Text,
                              .help = "Plovex host (or set PLOVEX_HOST)",
                              .valueName = "host"};

// The key's default comes from PLOVEX_KEY, never shown in the listing.
const FlagDefinition keyFlag{.name = "key",
                             .kind = FlagKind::Text,
                             .help = "API key (or set PLOVEX_KEY env var)",
                             .valueName = "key"};

// Built on the first call and constant afterwards, so references and pointers to entries stay
// valid until the program's static objects are destroyed. findCommand depends on this.
const std::vector<Command>& commandTable() {
  // Designated initializers must follow the order in which Command declares its fields, and a
  // field left out keeps the default given there, such as minArgs = 0. The texts are string views,
  // so they have to refer to literals or other storage that outlives the table. Moving an entry
  // changes the usage listing and which command wins a tied suggestion.
  static const std::vector<Command> table = {
      {.word = "login",
       .synopsis = "login",
       .summary = "Log in to Plovex",
       .flags = {hostFlag,
                 {"device-code", FlagKind::Switch, "Use device code flow instead of browser"},
                 {"password", FlagKind::Switch, "Use email/password login"}},
       .maxArgs = anyArgs,
       .handler = runLogin,
       .talksToService = true},
      {.word = "logout",
       .synopsis = "logout",
       .summary = "Log out and remove stored credentials",
       .maxArgs = anyArgs,
       .handler = runLogout},
      {.word = "deploy",
       .synopsis = "deploy <directory> [flags]",
       .summary = "Deploy a directory",
       .about = "Deploy a directory to Plovex.",
       .flags = {keyFlag,
                 {.name = "site",
                  .kind = FlagKind::Text,
                  .help = "Deploy to existing instance (short ID or custom name)",
                  .valueName = "instance"},
                 hostFlag,
                 {"dry-run", FlagKind::Switch,
                  "List what would be sent and what would be left out; send nothing"},
                 {"allow-secrets", FlagKind::Switch,
                  "Deploy files that hold a private key or your API key"},
                 {"yes", FlagKind::Switch,
                  "Deploy the home directory (or one holding it) without asking"},
                 {"wait", FlagKind::Switch, "Wait for the build, printing its log as it grows"},
                 timeoutFlag,
                 jsonFlag},
       .minArgs = 1,
       .missingArgsShowsUsage = true,
       .maxArgs = 1,
       .handler = runDeploy,
       .talksToService = true},
      {.word = "link",
       .synopsis = "link <instance> [directory]",
       .summary = "Link a directory to an instance",
       .about = "Link a directory (default: the current one) to an instance: deploy without "
                "--site then deploys there.",
       .flags = {hostFlag},
       .minArgs = 1,
       .maxArgs = 2,
       .handler = runLink,
       .talksToService = true},
      {.word = "unlink",
       .synopsis = "unlink [directory]",
       .summary = "Remove a directory's link",
       .maxArgs = 1,
       .handler = runUnlink},
      {.word = "list",
       .aliases = {"ls"},
       .synopsis = "list",
       .summary = "List your instances",
       .flags = {hostFlag, jsonFlag},
       .maxArgs = anyArgs,
       .handler = runList,
       .talksToService = true},
      {.word = "show",
       .aliases = {"info"},
       .synopsis = "show <identifier>",
       .summary = "Show instance details",
       .flags = {hostFlag, jsonFlag},
       .minArgs = 1,
       .maxArgs = 1,
       .handler = runShow,
       .talksToService = true},
      {.word = "open",
       .synopsis = "open [instance]",
       .summary = "Open an instance's site in the browser",
       .about = "Open an instance's site (default: the linked one) in the browser and print its "
                "address.",
       .flags = {hostFlag},
       .maxArgs = 1,
       .handler = runOpen,
       .talksToService = true},
      {.word = "create",
       .synopsis = "create",
       .summary = "Create a new instance",
       .flags = {hostFlag, jsonFlag},
       .maxArgs = anyArgs,
       .handler = runCreate,
       .talksToService = true},
      {.word = "delete",
       .aliases = {"rm"},
       .synopsis = "delete <identifier>",
       .summary = "Delete an instance",
       .flags = {{"yes", FlagKind::Switch, "Delete without asking first", {}, "y"},
                 hostFlag,
                 jsonFlag},
       .minArgs = 1,
       .maxArgs = 1,
       .handler = runDelete,
       .talksToService = true},
      {.word = "rename",
       .synopsis = "rename <identifier> <name>",
       .summary = "Rename an instance",
       .flags = {hostFlag, jsonFlag},
       .minArgs = 2,
       .maxArgs = 2,
       .handler = runRename,
       .talksToService = true},
      {.word = "deployments",
       .aliases = {"deps"},
       .synopsis = "deployments <instance>",
       .summary = "List deployments for an instance",
       .flags = {hostFlag, jsonFlag},
       .minArgs = 1,
       .maxArgs = 1,
       .handler = runDeployments,
       .talksToService = true},
      {.word = "logs",
       .synopsis = "logs <instance> [deployment-id]",
       .summary = "Show deployment build logs",
       .flags = {{"follow", FlagKind::Switch,
                  "Keep printing the log as it grows until the build has finished"},
                 timeoutFlag,
                 hostFlag,
                 jsonFlag},
       .minArgs = 1,
       .maxArgs = 2,
       .handler = runLogs,
       .talksToService = true},
      {.word = "whoami",
       .synopsis = "whoami",
       .summary = "Show who you are signed in as",
       .flags = {hostFlag, jsonFlag},
       .maxArgs = 0,
       .handler = runWhoami,
       .talksToService = true},
      {.word = "claim",
       .synopsis = "claim <claim-token>",
       .summary = "Claim an anonymous deploy",
       .flags = {hostFlag, jsonFlag},
       .minArgs = 1,
       .maxArgs = 1,
       .handler = runClaim,
       .talksToService = true},
      {.word = "completion",
       .synopsis = "completion <shell>",
       .summary = "Print a shell completion script (bash, zsh or fish)",
       .about = "Print the completion script of a shell (bash, zsh or fish) on standard output.",
       .minArgs = 1,
       .maxArgs = 1,
       .handler = runCompletion},
      {.word = "version",
       .optionForms = {"--version", "-V"},
       .synopsis = "version",
       .summary = "Show the version",
       .maxArgs = anyArgs,
       .handler = runVersion},
      {.word = "help",
       .optionForms = {"-h", "--help"},
       .synopsis = "help",
       .summary = "Show this help message",
       .maxArgs = anyArgs,
       .handler = runHelp,
       .parsesArgs = false},
  };
  return table;
}

// Compares whole words exactly, letter case included, so "-V" finds version while "-v" finds
// nothing. The first matching entry wins, which means a spelling used by two entries would reach
// only the earlier one.
const Command* findCommand(std::string_view word) {
  for (const Command& command : commandTable()) {
    if (command.word == word || std::ranges::find(command.aliases, word) != command.aliases.end() ||
        std::ranges::find(command.optionForms, word) != command.optionForms.end()) {
      return &command;
    }
  }
  return nullptr;
}

std::string_view suggestCommand(std::string_view word) {
  // Nothing typed is nothing to correct.
  if (word.empty()) return {};
  std::string_view best;
  // Starting one above the limit lets the strict comparison below turn away distances capped at 3,
  // so best stays empty when nothing is close.
  size_t bestDistance = suggestionDistance + 1;
  auto consider = [&](std::string_view candidate) {
    size_t distance = editDistance(word, candidate);
    // Only a strictly smaller distance replaces the best. "lst" is one edit from both "list" and
    // "ls", and "list" is kept because a command's word is considered before its aliases.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  };
  for (const Command& command : commandTable()) {
    consider(command.word);
    for (std::string_view alias : command.aliases) consider(alias);
  }
  return best;
}

void printCommandUsage(TextOutput to, const Command& command) {
  std::string synopsis(command.synopsis);
  // The synopsis of deploy already ends in "[flags]" and is left alone, while "login" becomes
  // "login [flags]".
  if (!command.flags.empty() && !synopsis.ends_with("[flags]")) synopsis += " [flags]";
  std::string about(command.about);
  // Summaries carry no final stop, so one is added here: delete, which has no about text, gets
  // "Delete an instance."
  if (about.empty()) about = std::string(command.summary) + ".";
  // The command's own entry of the table.
  to << "Usage: plovex-cli " << Words::composed(synopsis) << "\n\n"
     << Words::composed(about) << "\n";
  if (command.flags.empty()) return;
  to << "\nFlags:\n";
  // The listing is a temporary flag set that parses nothing; it is filled from the command's
  // definitions and writes to the same output as the lines above.
  FlagSet listing(std::string(command.word), to);
  defineFlags(listing, command);
  listing.printDefaults();
}

void defineFlags(FlagSet& flags, const Command& command) {
  for (const FlagDefinition& flag : command.flags) {
    std::string name(flag.name);
    // Only text flags pass on their defaultText; for a switch that field is ignored. The views are
    // copied into strings here.
    if (flag.kind == FlagKind::Text) {
      flags.text(name, std::string(flag.defaultText), std::string(flag.help));
    } else {
      flags.boolean(name, std::string(flag.help));
    }
    // The short name is tied to the long one just defined, so "y" of delete is another spelling of
    // "yes" rather than a flag of its own.
    if (!flag.shortName.empty()) flags.alias(std::string(flag.shortName), name);
  }
}

void printUsage(TextOutput to) {
  std::string text = "Usage: plovex-cli <command> [args...]\n\nCommands:\n";
  for (const Command& command : commandTable()) {
    std::string line = "  " + std::string(command.synopsis);
    // Pads to 36 characters: two of indent and synopsisWidth. The first operand of max matters for
    // a long synopsis, because resizing to 36 alone would cut it off: with 40 letters the line has
    // 42 characters and grows to 43, leaving one space before the summary.
    line.resize(std::max(line.size() + 1, synopsisWidth + 2), ' ');
    text += line + std::string(command.summary) + "\n";
  }
  text +=
      "\nRun \"plovex-cli help <command>\" for the flags of a command.\n"
      "\nEnvironment:\n"
      "  PLOVEX_KEY       API key, used instead of the stored sign-in\n"
      "  PLOVEX_HOST      Host to talk to: name[:port] or https://name[:port]\n"
      "  PLOVEX_TIMEOUT   Seconds a request may move no data (default 60, 0: no limit)\n"
      "  BROWSER          Command that opens the sign-in page\n"
      "\nExamples:\n"
      "  plovex-cli login\n"
      "  plovex-cli deploy ./site\n";
  // The table's commands and this program's words.
  to << Words::composed(text);
}

// Expects the name without its dashes, as the definitions hold it; each leading dash would count
// as an edit. Only long names are compared, so a short name is not suggested.
std::string_view suggestFlag(std::string_view name, const Command& command) {
  if (name.empty()) return {};
  std::string_view best;
  size_t bestDistance = suggestionDistance + 1;
  for (const FlagDefinition& flag : command.flags) {
    size_t distance = editDistance(name, flag.name);
    if (distance < bestDistance) {
      best = flag.name;
      bestDistance = distance;
    }
  }
  return best;
}

const std::string& Invocation::text(std::string_view name) const {
  // The function returns a reference, so a missing name needs an empty string that outlives the
  // call. A found value belongs to the invocation and lasts no longer than it does.
  static const std::string none;
  auto it = texts.find(name);
  return it == texts.end() ? none : it->second;
}

bool Invocation::on(std::string_view name) const {
  // A name that is absent reads as off, the same as a switch stored as false; isGiven tells
  // whether the user wrote the flag.
  auto it = switches.find(name);
  return it != switches.end() && it->second;
}

base::Result<void> runVersion(Env& env, const Invocation&) {
  env.out << "plovex-cli " << Words(base::programVersion) << "\n";
  return {};
}

// Reads only the first argument, so "help deploy extra" prints the usage of deploy. Option forms
// are looked up as well: "help --version" explains the version command.
base::Result<void> runHelp(Env& env, const Invocation& call) {
  if (call.args.empty()) {
    printUsage(env.out);
    return {};
  }
  const Command* command = findCommand(call.args[0]);
  // Help has no usage of its own and falls back to the general one. Comparing handlers instead of
  // words covers "help help", "help -h" and "help --help" alike.
  if (command == nullptr || command->handler == runHelp) {
    // The unknown word, the suggestion and the usage go to standard error, so standard output
    // stays empty on this path; usage that was asked for goes to standard output.
    if (command == nullptr) {
      env.err << "Unknown command: " << Inert::line(call.args[0]) << "\n";
      if (auto suggestion = suggestCommand(call.args[0]); !suggestion.empty()) {
        env.err << "Did you mean \"" << Words::composed(suggestion) << "\"?\n";  // a table word
      }
      env.err << "\n";
      printUsage(env.err);
      // The message is already written, so the error carries only an exit status and no second
      // text for the user.
      return base::fail(base::exitRequest(base::ExitStatus::Failure));
    }
    printUsage(env.out);
    return {};
  }
  printCommandUsage(env.out, *command);
  return {};
}

}  // namespace cli
