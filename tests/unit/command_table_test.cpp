/*
 * Checks the rules that the command table must keep as commands are added, by looping over the
 * real table instead of naming its entries. The first three tests cover uniqueness, plain
 * spelling, and the agreement between shared flags and talksToService. The last feeds made-up
 * synopses to synopsisArguments, whose results the spelling test also relies on.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "cli/commands.h"
#include "cli/synopsis.h"

namespace {

// regex_match must cover the whole text, so one stray character anywhere makes a word fail.
bool matches(std::string_view text, const char* pattern) {
  return std::regex_match(std::string(text), std::regex(pattern));
}

TEST(CommandTable, WordsAreUniqueAndSynopsesStartWithTheirWord) {
  // Shared by all commands: an alias or option form may not repeat the word, alias or option form
  // of another command.
  std::set<std::string_view> seen;
  for (const cli::Command& command : cli::commandTable()) {
    SCOPED_TRACE(command.word);
    EXPECT_TRUE(command.synopsis.starts_with(command.word));
    EXPECT_NE(command.handler, nullptr);
    EXPECT_TRUE(seen.insert(command.word).second);
    for (auto alias : command.aliases) EXPECT_TRUE(seen.insert(alias).second) << alias;
    for (auto form : command.optionForms) EXPECT_TRUE(seen.insert(form).second) << form;
    // Started afresh for each command, so two commands may both take a flag of the same name. Long
    // and short names go into one set and may not collide with each other.
    std::set<std::string_view> flags;
    for (const cli::FlagDefinition& flag : command.flags) {
      EXPECT_TRUE(flags.insert(flag.name).second) << flag.name;
      if (!flag.shortName.empty()) {
        EXPECT_TRUE(flags.insert(flag.shortName).second);
      }
    }
  }
}

// The completion scripts and the manual page write the table's words into
// shell code and roff unquoted: each must be a plain word.
TEST(CommandTable, WordsAndFlagsArePlainAndTextFlagsNameTheirValue) {
  for (const cli::Command& command : cli::commandTable()) {
    SCOPED_TRACE(command.word);
    EXPECT_TRUE(matches(command.word, "[a-z][a-z0-9-]*"));
    for (auto alias : command.aliases) EXPECT_TRUE(matches(alias, "[a-z][a-z0-9-]*")) << alias;
    for (auto form : command.optionForms) {
      EXPECT_TRUE(matches(form, "-[A-Za-z]|--[a-z][a-z0-9-]*")) << form;
    }
    for (const cli::SynopsisArgument& argument : cli::synopsisArguments(command)) {
      EXPECT_TRUE(matches(argument.name, "[a-z][a-z0-9-]*")) << argument.name;
    }
    for (const cli::FlagDefinition& flag : command.flags) {
      SCOPED_TRACE(flag.name);
      EXPECT_TRUE(matches(flag.name, "[a-z][a-z0-9-]*"));
      EXPECT_TRUE(flag.shortName.empty() || matches(flag.shortName, "[A-Za-z]"));
      // Holds in both directions: a text flag must name its value, and a flag of another kind must
      // not.
      EXPECT_EQ(flag.kind == cli::FlagKind::Text, !flag.valueName.empty());
      EXPECT_TRUE(flag.valueName.empty() || matches(flag.valueName, "[a-z][a-z0-9-]*"));
    }
  }
}

// A shared flag is the one definition wherever it appears, and a command
// takes --host exactly when it is marked as talking to the service.
TEST(CommandTable, SharedFlagsHaveOneDefinitionAndHostGoesWithTheService) {
  const cli::FlagDefinition* shared[] = {&cli::hostFlag, &cli::jsonFlag, &cli::keyFlag};
  for (const cli::Command& command : cli::commandTable()) {
    SCOPED_TRACE(command.word);
    bool takesHost = false;
    for (const cli::FlagDefinition& flag : command.flags) {
      for (const cli::FlagDefinition* one : shared) {
        if (flag.name == one->name) {
          // Compares the whole definition, so a command that declares its own variant under a
          // shared name fails here.
          EXPECT_EQ(flag, *one) << flag.name;
        }
      }
      takesHost = takesHost || flag.name == cli::hostFlag.name;
    }
    EXPECT_EQ(takesHost, command.talksToService);
  }
  EXPECT_TRUE(cli::findCommand("deploy")->talksToService);
  EXPECT_FALSE(cli::findCommand("logout")->talksToService);
}

TEST(Synopsis, ArgumentsInOrderWithoutTheFlags) {
  struct Case {
    std::string_view synopsis;
    std::vector<std::pair<std::string_view, bool>> arguments;  // name, optional
  };
  // The bool is false for <required> and true for [optional]; "[flags]" is not an argument. The
  // last synopsis yields nothing, since empty brackets, bare words and an unclosed bracket are all
  // passed over.
  const Case cases[] = {
      {"list", {}},
      {"deploy <directory> [flags]", {{"directory", false}}},
      {"link <instance> [directory]", {{"instance", false}, {"directory", true}}},
      {"logs <instance> [deployment-id]", {{"instance", false}, {"deployment-id", true}}},
      {"rename <identifier> <name>", {{"identifier", false}, {"name", false}}},
      {"odd <> [] word <unclosed", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.synopsis);
    cli::Command command{.word = "x", .synopsis = c.synopsis};
    std::vector<std::pair<std::string_view, bool>> got;
    for (const auto& argument : cli::synopsisArguments(command)) {
      got.emplace_back(argument.name, argument.optional);
    }
    EXPECT_EQ(got, c.arguments);
  }
}

}  // namespace
