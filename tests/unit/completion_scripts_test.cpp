#include "cli/completion_scripts.h"

#include <gtest/gtest.h>

#include <regex>

#include "cli/commands.h"
#include "support/test_env.h"

namespace {

using testing_support::TestEnv;

// Whether `text` holds `word` as a word of its own (a dash may stand before
// it, as before a flag's name).
bool namesWord(const std::string& text, const std::string& word) {
  std::string escaped = std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + escaped + "($|[^A-Za-z0-9_-])"));
}

// How a script spells a command-line word: fish declares "-l name" and
// "-s x" for "--name" and "-x".
std::string spelled(cli::Shell shell, std::string_view word) {
  if (shell == cli::Shell::Fish && word.starts_with("--")) {
    return "-l " + std::string(word.substr(2));
  }
  if (shell == cli::Shell::Fish && word.size() == 2 && word[0] == '-') {
    return "-s " + std::string(word.substr(1));
  }
  return std::string(word);
}

// How a script spells a flag: bash lists the names without their dashes.
std::string spelledFlag(cli::Shell shell, std::string_view name) {
  if (shell == cli::Shell::Bash) return std::string(name);
  return spelled(shell, "--" + std::string(name));
}

// Each script is made from the table; a command added to it is checked here
// without a word of this test changing.
TEST(CompletionScripts, EveryShellNamesEveryCommandAliasOptionAndFlag) {
  for (auto [name, shell] : {std::pair{"bash", cli::Shell::Bash}, std::pair{"zsh", cli::Shell::Zsh},
                             std::pair{"fish", cli::Shell::Fish}}) {
    SCOPED_TRACE(name);
    const std::string script = cli::completionScript(shell);
    for (const cli::Command& command : cli::commandTable()) {
      std::vector<std::string_view> words{command.word};
      words.insert(words.end(), command.aliases.begin(), command.aliases.end());
      words.insert(words.end(), command.optionForms.begin(), command.optionForms.end());
      for (std::string_view word : words) {
        EXPECT_TRUE(namesWord(script, spelled(shell, word))) << "command " << word;
      }
      for (const cli::FlagDefinition& flag : command.flags) {
        EXPECT_TRUE(namesWord(script, spelledFlag(shell, flag.name)))
            << command.word << " flag " << flag.name;
        if (flag.shortName.empty()) continue;
        EXPECT_TRUE(namesWord(script, spelled(shell, "-" + std::string(flag.shortName))))
            << command.word << " flag " << flag.shortName;
      }
    }
  }
}

TEST(CompletionScripts, CompletionCommandPrintsTheScriptOrNamesTheShells) {
  struct Case {
    std::string shell;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"bash", 0, cli::completionScript(cli::Shell::Bash), ""},
      {"zsh", 0, cli::completionScript(cli::Shell::Zsh), ""},
      {"fish", 0, cli::completionScript(cli::Shell::Fish), ""},
      {"nosuch", 1, "", "Error: unknown shell \"nosuch\": choose bash, zsh or fish\n"},
      {"Bash", 1, "", "Error: unknown shell \"Bash\": choose bash, zsh or fish\n"},
      {"", 1, "", "Error: usage: plovex-cli completion <shell>\n"},
      // The word typed comes back inert.
      {"\x1b]0;x\a", 1, "", "Error: unknown shell \"\\x1b]0;x\\a\": choose bash, zsh or fish\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    TestEnv t;
    EXPECT_EQ(t.run({"completion", c.shell}), c.status);
    EXPECT_EQ(t.out.str(), c.out);
    EXPECT_EQ(t.err.str(), c.err);
  }
}

}  // namespace
