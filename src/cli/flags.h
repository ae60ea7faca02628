#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/text_output.h"

namespace cli {

// A command's flags, parsed the classic single-dash way: "-name" and
// "--name" alike, "--name=value" or "--name value" for text flags. Flags may
// stand before, between and after the positional arguments; "--" ends the
// flags; a lone "-" and a negative number ("-7") are positional arguments.
//
// A failed parse writes its message and the usage to the error stream and
// returns an exit request with the usage status; a name that is no flag is
// followed by `Did you mean "--<name>"?` when the suggester offers one. A
// help flag (-h, -help) calls the help function (the usage when there is
// none) and returns an exit request with the success status.
class FlagSet {
 public:
  FlagSet(std::string name, TextOutput err) : name_(std::move(name)), err_(err) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // The returned references stay valid as long as the FlagSet.
  std::string& text(const std::string& name, std::string defaultValue, std::string help);
  bool& boolean(const std::string& name, std::string help);
  // A second name for a flag defined before, listed as such.
  void alias(const std::string& name, const std::string& target);

  // The values of a text flag and of a yes/no flag, by name.
  const std::string& textValue(const std::string& name) const { return flags_.at(name).textValue; }
  bool boolValue(const std::string& name) const { return flags_.at(name).boolValue; }

  // Whether the flag was given on the command line (even with its default).
  bool isSet(const std::string& name) const;

  void setUsage(std::function<void()> usage) { usage_ = std::move(usage); }
  void setHelp(std::function<void()> help) { help_ = std::move(help); }
  // Given an unknown flag name, the flag meant (empty: none close enough).
  void setSuggest(std::function<std::string(const std::string&)> suggest) {
    suggest_ = std::move(suggest);
  }

  base::Result<void> parse(const std::vector<std::string>& args);

  const std::vector<std::string>& positional() const { return positional_; }

  // Every flag in ascending byte order of its name, two lines each.
  void printDefaults() const;

 private:
  enum class Kind { Text, Boolean };
  struct Flag {
    Kind kind;
    std::string help;
    std::string defaultText;
    std::string textValue;
    bool boolValue = false;
    bool set = false;
    std::string aliasOf = {};  // for an alias: the flag it stands for
  };

  // Parses one flag starting at args[index]; advances index past what it used.
  base::Result<void> parseOne(const std::vector<std::string>& args, size_t& index);
  base::Result<void> failure(const Text& message);
  void usage() const;

  std::string name_;
  mutable TextOutput err_;  // a view: writing changes the stream, not the set
  std::map<std::string, Flag> flags_;
  std::function<void()> usage_;
  std::function<void()> help_;
  std::function<std::string(const std::string&)> suggest_;
  std::vector<std::string> positional_;
};

}  // namespace cli
