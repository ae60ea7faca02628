#pragma once

// What the three shells' completion scripts are made from: each is written
// by its own file, from the command table, with the rules shared here.

#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace cli {

// What the completions offer for a positional argument or a flag's value,
// by the name the synopsis or the flag gives it.
enum class ValueKind { Instance, Directory, Shell, Free };
ValueKind valueKind(std::string_view name);

// The words that name a command on the command line: the word and its
// aliases, not the option forms.
std::vector<std::string_view> commandWords(const Command& command);

// The words joined with a separator.
std::string joined(const std::vector<std::string_view>& words, std::string_view separator);

// The text in single quotes for bash and zsh.
std::string posixQuoted(std::string_view text);

std::string bashScript();
std::string zshScript();
std::string fishScript();

}  // namespace cli
