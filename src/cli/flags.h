#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text_io.h"

namespace cli {

// A command's flags, parsed the classic single-dash way: flags
// before the first positional argument, "-name" and "--name" alike,
// "--name=value" or "--name value" for text flags, "--" ending the flags.
//
// A failed parse writes its message and the usage to the error stream and
// returns an exit request with status 2; a help flag (-h, -help) writes the
// usage and returns an exit request with status 0.
class FlagSet {
 public:
  FlagSet(std::string name, base::Output& err) : name_(std::move(name)), err_(err) {}
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // The returned references stay valid as long as the FlagSet.
  std::string& text(const std::string& name, std::string defaultValue, std::string help);
  bool& boolean(const std::string& name, std::string help);

  // Whether the flag was given on the command line (even with its default).
  bool isSet(const std::string& name) const;

  void setUsage(std::function<void()> usage) { usage_ = std::move(usage); }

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
  };

  // Parses one flag starting at args[index]; advances index past what it used.
  base::Result<void> parseOne(const std::vector<std::string>& args, size_t& index);
  base::Result<void> failure(const std::string& message);
  void usage() const;

  std::string name_;
  base::Output& err_;
  std::map<std::string, Flag> flags_;
  std::function<void()> usage_;
  std::vector<std::string> positional_;
};

}  // namespace cli
