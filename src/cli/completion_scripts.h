#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cli {

enum class Shell { Bash, Zsh, Fish };

// The shell a user names ("bash", "zsh", "fish"); none for another name.
std::optional<Shell> shellNamed(std::string_view name);

// The names of the shells, for messages and completions: "bash, zsh or fish"
// with ", " and " or ", "bash zsh fish" with " " twice.
std::string shellNames(std::string_view separator, std::string_view last);

// The completion script of a shell, made from the command table: every
// command word, alias, option form and flag, the directories and instance
// IDs the arguments and flag values take, and the shells for "completion".
std::string completionScript(Shell shell);

}  // namespace cli
