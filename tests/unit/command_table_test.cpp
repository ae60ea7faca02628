#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cli/commands.h"
#include "support/temp_dir.h"

namespace {

std::string source(const std::string& relative) {
  return testing_support::readWhole(std::string(PLOVEX_SOURCE_DIR) + "/" + relative);
}

// Whether `text` holds `word` as a word of its own (a dash may stand before
// it, as before a flag's name).
bool namesWord(const std::string& text, const std::string& word) {
  std::string escaped = std::regex_replace(word, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + escaped + "($|[^A-Za-z0-9_-])"));
}

// A text as the manual page's source writes it: every dash escaped.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(CommandTable, WordsAreUniqueAndSynopsesStartWithTheirWord) {
  std::set<std::string_view> seen;
  for (const cli::Command& command : cli::commandTable()) {
    SCOPED_TRACE(command.word);
    EXPECT_TRUE(command.synopsis.starts_with(command.word));
    EXPECT_NE(command.handler, nullptr);
    EXPECT_TRUE(seen.insert(command.word).second);
    for (auto alias : command.aliases) EXPECT_TRUE(seen.insert(alias).second) << alias;
    for (auto form : command.optionForms) EXPECT_TRUE(seen.insert(form).second) << form;
    std::set<std::string_view> flags;
    for (const cli::FlagDefinition& flag : command.flags) {
      EXPECT_TRUE(flags.insert(flag.name).second) << flag.name;
      if (!flag.shortName.empty()) {
        EXPECT_TRUE(flags.insert(flag.shortName).second);
      }
    }
  }
}

enum class Source { Shell, Fish, Manual };

// How a file of each kind spells a command-line word: the manual page escapes
// its dashes, fish declares "-l name" and "-s x" for "--name" and "-x".
std::string spelled(Source source, std::string_view word) {
  if (source == Source::Manual) return roff(word);
  if (source == Source::Fish && word.starts_with("--")) return "-l " + std::string(word.substr(2));
  if (source == Source::Fish && word.size() == 2 && word[0] == '-') {
    return "-s " + std::string(word.substr(1));
  }
  return std::string(word);
}

// The completions and the manual page are written by hand; each must know
// every word the program takes.
TEST(CommandTable, CompletionsAndManualPageNameEveryCommandAliasAndFlag) {
  const std::pair<std::string, Source> files[] = {
      {"completions/plovex-cli.bash", Source::Shell},
      {"completions/_plovex-cli", Source::Shell},
      {"completions/plovex-cli.fish", Source::Fish},
      {"man/plovex-cli.1", Source::Manual},
  };
  for (const auto& [file, kind] : files) {
    SCOPED_TRACE(file);
    const std::string text = source(file);
    ASSERT_FALSE(text.empty());
    for (const cli::Command& command : cli::commandTable()) {
      std::vector<std::string_view> words{command.word};
      words.insert(words.end(), command.aliases.begin(), command.aliases.end());
      words.insert(words.end(), command.optionForms.begin(), command.optionForms.end());
      for (std::string_view word : words) {
        EXPECT_TRUE(namesWord(text, spelled(kind, word))) << "command " << word;
      }
      for (const cli::FlagDefinition& flag : command.flags) {
        // The shells' scripts list flag names with or without their dashes.
        std::string name = kind == Source::Shell ? std::string(flag.name)
                                                 : spelled(kind, "--" + std::string(flag.name));
        EXPECT_TRUE(namesWord(text, name)) << command.word << " flag " << flag.name;
        if (flag.shortName.empty()) continue;
        EXPECT_TRUE(namesWord(text, spelled(kind, "-" + std::string(flag.shortName))))
            << command.word << " flag " << flag.shortName;
      }
    }
  }
}

}  // namespace
