/*
 * Builds the manual page from a template and the command table. manualPage copies ordinary lines
 * and fills three places: the synopsis from the table alone, the commands and the flags from the
 * table joined with prose blocks in the template. regionBlocks collects those blocks by key, and
 * the entry builders claim them through proseFor, which marks them used. An entry without a block
 * falls back on a sentence from the table, while a block that no entry claims is an error.
 */
#include "cli/manual_page.h"

#include <algorithm>
#include <vector>

#include "base/concat.h"
#include "base/try.h"
#include "cli/commands.h"
#include "cli/synopsis.h"

namespace cli {

namespace {

// Unescaped this reads .\" @, the start of a roff comment, so roff itself would print nothing for
// such a line.
constexpr std::string_view directive = ".\\\" @";

// One prose block of a region: the words after "@command" or "@flag" and
// the lines up to the next directive.
struct Prose {
  // The directive's words as a whole, such as "command link" or "flag deploy --dry-run".
  std::string key;
  std::string text;
  // Set by proseFor; manualPage refuses the page if a block still has false here.
  bool used = false;
};

// The word is escaped here, so callers pass plain text; text already in roff would be escaped
// twice.
std::string bold(std::string_view word) { return base::concat("\\fB", roffText(word), "\\fR"); }
std::string italic(std::string_view word) { return base::concat("\\fI", roffText(word), "\\fR"); }

// " directory [instance] [flags]", in roff, as the synopsis gives them.
std::string argumentsText(const Command& command) {
  std::string text;
  for (const SynopsisArgument& argument : synopsisArguments(command)) {
    if (argument.optional) {
      base::append(text, " [", italic(argument.name), "]");
    } else {
      base::append(text, " ", italic(argument.name));
    }
  }
  if (!command.flags.empty()) base::append(text, " [", italic("flags"), "]");
  return text;
}

std::string synopsisLines() {
  std::string text;
  for (const Command& command : commandTable()) {
    // The .br ends the output line; without it roff would run the commands together into one
    // paragraph.
    base::append(text, bold(base::concat("plovex-cli ", command.word)), argumentsText(command),
                 "\n.br\n");
  }
  return text;
}

// The prose of a region's entry: the block keyed by one of the keys, else the
// fallback sentence. Two blocks for one entry is an error.
base::Result<std::string> proseFor(std::vector<Prose>& blocks, const std::vector<std::string>& keys,
                                   std::string_view fallback) {
  Prose* found = nullptr;
  // Looks at all blocks rather than stopping at the first match, since a shared flag has one key
  // for each command and a second block under another key must be noticed.
  for (Prose& block : blocks) {
    if (std::ranges::find(keys, block.key) == keys.end()) continue;
    if (found != nullptr) {
      return base::fail(base::concat("two prose blocks for one entry: \"", found->key, "\" and \"",
                                     block.key, "\""));
    }
    found = &block;
  }
  // The fallback is plain text and gets escaped, whereas a block's text is already roff and is
  // returned as written.
  if (found == nullptr) return base::concat(roffText(fallback), "\n");
  found->used = true;
  return found->text;
}

base::Result<std::string> commandEntries(std::vector<Prose>& blocks) {
  std::string text;
  for (const Command& command : commandTable()) {
    std::string tag = bold(command.word);
    for (std::string_view alias : command.aliases) base::append(tag, ", ", bold(alias));
    for (std::string_view form : command.optionForms) base::append(tag, ", ", bold(form));
    std::string about(command.about);
    // The period is added here, so a summary in the table goes without one; `about` is used as it
    // stands.
    if (about.empty()) about = base::concat(command.summary, ".");
    PLOVEX_TRY_ASSIGN(auto prose,
                      proseFor(blocks, {base::concat("command ", command.word)}, about));
    // .TP takes the next line as the tag and indents what follows, so the tag and its arguments
    // must stay on one line.
    base::append(text, ".TP\n", tag, argumentsText(command), "\n", prose);
  }
  return text;
}

// A flag with the commands that take it.
struct FlagUse {
  // Points at the table's own definition, which must outlive this record.
  const FlagDefinition* flag;
  std::vector<std::string_view> commands;
};

std::string flagTag(const FlagDefinition& flag) {
  std::string tag = bold(base::concat("--", flag.name));
  if (!flag.shortName.empty()) base::append(tag, ", ", bold(base::concat("-", flag.shortName)));
  if (flag.kind == FlagKind::Text) base::append(tag, " ", italic(flag.valueName));
  return tag;
}

base::Result<std::string> flagEntries(std::vector<Prose>& blocks) {
  std::vector<FlagUse> uses;
  for (const Command& command : commandTable()) {
    for (const FlagDefinition& flag : command.flags) {
      // Compares whole definitions, not just names, so flags that share a name but differ
      // otherwise get separate entries.
      auto use = std::ranges::find_if(uses, [&](const FlagUse& u) { return *u.flag == flag; });
      if (use == uses.end()) {
        uses.push_back({&flag, {command.word}});
      } else {
        use->commands.push_back(command.word);
      }
    }
  }
  // One subsection for each set of commands, in the order the table first
  // shows it.
  std::vector<std::vector<std::string_view>> sets;
  for (const FlagUse& use : uses) {
    // The lists compare equal only in the same order, which holds because each was filled in table
    // order. Flags used by {list, show}, {list, show} and {list} give two subsections.
    if (std::ranges::find(sets, use.commands) == sets.end()) sets.push_back(use.commands);
  }
  std::string text;
  for (const auto& commands : sets) {
    std::string heading;
    for (std::string_view command : commands) {
      base::append(heading, heading.empty() ? "" : ", ", roffText(command));
    }
    if (commands.size() == 1) {
      base::append(text, ".SS ", heading, "\n");
    } else {
      // The quotes keep a heading with spaces together as one macro argument.
      base::append(text, ".SS \"", heading, "\"\n");
    }
    for (const FlagUse& use : uses) {
      if (use.commands != commands) continue;
      std::vector<std::string> keys;
      for (std::string_view command : commands) {
        // Prose for a shared flag may stand under any one of its commands: for json on list and
        // show, either "flag list --json" or "flag show --json" matches.
        keys.push_back(base::concat("flag ", command, " --", use.flag->name));
      }
      PLOVEX_TRY_ASSIGN(auto prose, proseFor(blocks, keys, base::concat(use.flag->help, ".")));
      base::append(text, ".TP\n", flagTag(*use.flag), "\n", prose);
    }
  }
  return text;
}

// The blocks of a region that begins after `at`, and where it ends.
base::Result<std::vector<Prose>> regionBlocks(const std::vector<std::string_view>& lines,
                                              size_t& at, std::string_view kind) {
  std::vector<Prose> blocks;
  // `at` comes in on the line that opens the region and is left on its "@end", so the caller's own
  // increment moves on to the line after it.
  for (++at; at < lines.size(); ++at) {
    std::string_view line = lines[at];
    if (!line.starts_with(directive)) {
      // Blank lines before the first block are dropped; other text there belongs to no entry and
      // is an error.
      if (blocks.empty()) {
        if (line.empty()) continue;
        return base::fail(base::concat("text before the first \"@", kind, "\" block: ", line));
      }
      base::append(blocks.back().text, line, "\n");
      continue;
    }
    std::string_view words = line.substr(directive.size());
    if (words == "end") return blocks;
    // The space after the kind is required, so "commands" does not pass for "command".
    if (!words.starts_with(kind) || !words.substr(kind.size()).starts_with(' ')) {
      return base::fail(base::concat("expected \"@", kind, "\" or \"@end\": ", line));
    }
    for (const Prose& block : blocks) {
      if (block.key == words) return base::fail(base::concat("a second block \"", words, "\""));
    }
    blocks.push_back({std::string(words), {}});
  }
  return base::fail(base::concat("no \"@end\" after the \"@", kind, "\" blocks"));
}

}  // namespace

std::string roffText(std::string_view text) {
  std::string out;
  // A line that begins with '.' or '\'' is a request to roff. The zero-width \& in front makes it
  // text again: ".plovex" becomes "\&.plovex". Only the first character is looked at, so the text
  // should be a single line.
  if (text.starts_with('.') || text.starts_with('\'')) out = "\\&";
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare '-' may be set as a typographic hyphen; "--json" becomes "\-\-json" and keeps its
      // real minus signs.
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

base::Result<std::string> manualPage(std::string_view templateText) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty last line: "a\nb\n" gives "a" and "b". Empty lines in between
  // are kept.
  for (size_t start = 0; start < templateText.size();) {
    size_t end = templateText.find('\n', start);
    if (end == std::string_view::npos) end = templateText.size();
    lines.push_back(templateText.substr(start, end - start));
    start = end + 1;
  }
  std::string page;
  std::vector<std::string> filled;
  for (size_t at = 0; at < lines.size(); ++at) {
    std::string_view line = lines[at];
    if (!line.starts_with(directive)) {
      base::append(page, line, "\n");
      continue;
    }
    std::string place(line.substr(directive.size()));
    if (std::ranges::find(filled, place) != filled.end()) {
      return base::fail(base::concat("\"@", place, "\" appears twice"));
    }
    filled.push_back(place);
    if (place == "synopsis") {
      page += synopsisLines();
      continue;
    }
    if (place != "commands" && place != "flags") {
      // An "@end" outside a region lands here too. `at` counts from 0, the message from 1.
      return base::fail(
          base::concat("unknown place \"@", place, "\" on line ", std::to_string(at + 1)));
    }
    std::string_view kind = place == "commands" ? "command" : "flag";
    // Moves `at` to the region's "@end", so the loop does not copy the prose a second time.
    PLOVEX_TRY_ASSIGN(auto blocks, regionBlocks(lines, at, kind));
    PLOVEX_TRY_ASSIGN(auto entries,
                      place == "commands" ? commandEntries(blocks) : flagEntries(blocks));
    // Catches prose whose command or flag was misspelt or has left the table.
    for (const Prose& block : blocks) {
      if (!block.used) {
        return base::fail(base::concat("\"@", block.key, "\" names no ", kind, " of the table"));
      }
    }
    page += entries;
  }
  // The places may come in any order, but all three must be there, or part of the table would be
  // silently absent from the page.
  for (std::string_view place : {"synopsis", "commands", "flags"}) {
    if (std::ranges::find(filled, place) == filled.end()) {
      return base::fail(base::concat("the template has no \"@", place, "\""));
    }
  }
  return page;
}

}  // namespace cli
