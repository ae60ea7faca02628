/*
 * Defines a command's flags and parses its argument list into them. Definitions fill one
 * name-keyed map, and parse() walks the arguments, keeping positional ones itself and handing each
 * flag to parseOne(), which moves the shared index on and stores the value in that map. Syntax and
 * value errors go through failure(), which prints the message and usage. Flags must be defined
 * before parse() runs, and an alias after its target.
 */
#include "cli/flags.h"

#include <algorithm>
#include <optional>

#include "base/quote.h"
#include "base/try.h"

namespace cli {

namespace {

// Mixed spellings such as "tRUE" or "yes" give nothing, which parseOne() reports as an error
// rather than reading as false.
std::optional<bool> parseBool(const std::string& value) {
  if (value == "1" || value == "t" || value == "T" || value == "TRUE" || value == "true" ||
      value == "True") {
    return true;
  }
  if (value == "0" || value == "f" || value == "F" || value == "FALSE" || value == "false" ||
      value == "False") {
    return false;
  }
  return std::nullopt;
}

// "-7" qualifies; a lone "-", "-7a" and "-7.5" do not, and the last two go on to be parsed as
// flags.
bool isNegativeNumber(const std::string& arg) {
  return arg.size() >= 2 && arg[0] == '-' &&
         std::all_of(arg.begin() + 1, arg.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The reference points into a std::map node, which later insertions do not move. Parsing writes to
// the same string, so the caller sees the new value through it.
std::string& FlagSet::text(const std::string& name, std::string defaultValue, std::string help) {
  Flag& flag = flags_[name];
  flag = Flag{Kind::Text, std::move(help), defaultValue, defaultValue};
  return flag.textValue;
}

bool& FlagSet::boolean(const std::string& name, std::string help) {
  Flag& flag = flags_[name];
  flag = Flag{Kind::Boolean, std::move(help), "", ""};
  return flag.boolValue;
}

void FlagSet::alias(const std::string& name, const std::string& target) {
  // at() throws when the target is not defined yet. The alias copies only the kind, for the
  // listing; parsed values and the set mark are stored under the target's name, so ask for them by
  // that name.
  const Flag& flag = flags_.at(target);
  Flag& entry = flags_[name];
  entry = Flag{flag.kind, "Short for -" + target, "", ""};
  entry.aliasOf = target;
}

bool FlagSet::isSet(const std::string& name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second.set;
}

void FlagSet::usage() const {
  if (usage_) {
    usage_();
  } else {
    err_ << "Usage of " << Inert::line(name_) << ":\n";
    printDefaults();
  }
}

base::Result<void> FlagSet::failure(const Text& message) {
  err_ << message << "\n";
  usage();
  // The message is already on the error stream, so the returned error carries only the exit
  // status.
  return base::fail(base::exitRequest(base::ExitStatus::Usage));
}

base::Result<void> FlagSet::parse(const std::vector<std::string>& args) {
  positional_.clear();
  size_t index = 0;
  while (index < args.size()) {
    const std::string& arg = args[index];
    if (arg == "--") {
      // The + 1 drops the "--" itself; whatever follows is positional, even words that begin with
      // a dash.
      positional_.insert(positional_.end(), args.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                         args.end());
      break;
    }
    // A positional argument: a word, "-" or a negative number (no flag's
    // name begins with a digit).
    if (arg.size() < 2 || arg[0] != '-' || isNegativeNumber(arg)) {
      positional_.push_back(arg);
      ++index;
      continue;
    }
    PLOVEX_TRY(parseOne(args, index));
  }
  return {};
}

base::Result<void> FlagSet::parseOne(const std::vector<std::string>& args, size_t& index) {
  const std::string& arg = args[index++];
  // Reading arg[1] relies on parse() passing on only arguments of two characters or more. "-x" and
  // "--x" both leave "x", while "---x" leaves "-x" and is refused below.
  std::string body = arg.substr(arg[1] == '-' ? 2 : 1);
  if (body.empty() || body[0] == '-' || body[0] == '=') {
    return failure(Text() << "bad flag syntax: " << Inert::line(arg));
  }

  std::string name = body;
  std::optional<std::string> inlineValue;
  // Splits at the first "=" only: "--a=b=c" gives the name "a" and the value "b=c".
  if (size_t eq = body.find('=', 1); eq != std::string::npos) {
    name = body.substr(0, eq);
    inlineValue = body.substr(eq + 1);
  }

  auto it = flags_.find(name);
  if (it == flags_.end()) {
    // Reached only when the lookup fails, so a command that defines its own "h" or "help" flag
    // keeps it.
    if (name == "help" || name == "h") {
      if (help_) {
        help_();
      } else {
        usage();
      }
      return base::fail(base::exitRequest(base::ExitStatus::Success));
    }
    Text message;
    message << "flag provided but not defined: -" << Inert::line(name);
    if (std::string meant = suggest_ ? suggest_(name) : ""; !meant.empty()) {
      message << "\nDid you mean \"--" << Inert::line(meant) << "\"?";
    }
    return failure(message);
  }

  // Follows one step only, so an alias must point at a real flag, not at another alias. `name`
  // keeps the spelling that was typed, for the messages.
  if (!it->second.aliasOf.empty()) it = flags_.find(it->second.aliasOf);
  Flag& flag = it->second;
  if (flag.kind == Kind::Boolean) {
    // A switch never takes the next argument: "-json false" sets it to true and leaves "false" as
    // a positional argument.
    bool value = true;
    if (inlineValue) {
      auto parsed = parseBool(*inlineValue);
      if (!parsed) {
        return failure(Text() << "invalid boolean value " << Inert::line(base::quote(*inlineValue))
                              << " for -" << Inert::line(name) << ": parse error");
      }
      value = *parsed;
    }
    flag.boolValue = value;
  } else if (inlineValue) {
    flag.textValue = *inlineValue;
  } else {
    if (index >= args.size()) {
      return failure(Text() << "flag needs an argument: -" << Inert::line(name));
    }
    // The next argument is taken whatever it looks like, so "--name --json" makes "--json" the
    // value.
    flag.textValue = args[index++];
  }
  flag.set = true;
  return {};
}

void FlagSet::printDefaults() const {
  for (const auto& [name, flag] : flags_) {
    // "  -y" is four characters and keeps its help on the same line; "  -yes" is six and puts it
    // on the next.
    std::string line = "  -" + name;
    if (flag.kind == Kind::Text) line += " string";
    // A line this short keeps its help text beside it, after a tab.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : flag.help) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    // Switches always default to false, which the listing leaves unsaid.
    if (flag.kind == Kind::Text && !flag.defaultText.empty()) {
      line += " (default " + base::quote(flag.defaultText) + ")";
    }
    // The flag's names and help, all from the command table.
    err_ << Words::composed(line) << "\n";
  }
}

}  // namespace cli
