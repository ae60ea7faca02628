/*
 * Checks the manual page that cli::manualPage() builds from a roff template and the command table.
 * The template marks places with comment lines such as "@commands", and prose blocks inside a
 * region, up to "@end", replace the table's own sentence for an entry. The tests go from the bare
 * template, where every entry must still be tagged, to one with prose, and then to faulty
 * templates with their exact messages. section() and tagsWord() narrow a search to one section and
 * to the lines that carry a tag.
 */
#include "cli/manual_page.h"

#include <gtest/gtest.h>

#include <regex>

#include "cli/commands.h"

namespace {

// The least a template holds: the three places, with no prose of its own.
const std::string bareTemplate =
    ".SH SYNOPSIS\n"
    ".\\\" @synopsis\n"
    ".SH COMMANDS\n"
    ".\\\" @commands\n"
    ".\\\" @end\n"
    ".SH FLAGS\n"
    ".\\\" @flags\n"
    ".\\\" @end\n";

// The lines of the page's section `heading`, up to the next section.
std::string section(const std::string& page, const std::string& heading) {
  // The newline after the heading makes the match cover the whole title, so "FLAGS" cannot find a
  // longer heading that starts with it. A missing section gives an empty string, in which no later
  // search succeeds.
  size_t start = page.find(".SH " + heading + "\n");
  if (start == std::string::npos) return {};
  // Starts one past the section's own ".SH". Subsections, which begin with ".SS", do not end the
  // section.
  size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether a line of the section, just after a ".TP", names the word in bold.
bool tagsWord(const std::string& section, const std::string& word) {
  // The word is escaped as on the page, so "--json" is sought as "\fB\-\-json\fR". The closing
  // "\fR" keeps a word from matching a longer one that begins with it.
  std::string bold = "\\fB" + cli::roffText(word) + "\\fR";
  // Matches a ".TP" line and the tag line below it, but not the newline after that, which is left
  // to open the next match when another ".TP" follows at once.
  std::regex tag(R"((^|\n)\.TP\n[^\n]*)");
  for (auto it = std::sregex_iterator(section.begin(), section.end(), tag);
       it != std::sregex_iterator(); ++it) {
    if (it->str().find(bold) != std::string::npos) return true;
  }
  return false;
}

// Walks the real command table, so a command or flag added there is covered without touching this
// test.
TEST(ManualPage, CommandsAndFlagsSectionsTagEveryWordOfTheTable) {
  auto page = cli::manualPage(bareTemplate);
  ASSERT_TRUE(page) << page.error().message();
  const std::string commands = section(*page, "COMMANDS");
  const std::string flags = section(*page, "FLAGS");
  const std::string synopsis = section(*page, "SYNOPSIS");
  for (const cli::Command& command : cli::commandTable()) {
    SCOPED_TRACE(command.word);
    EXPECT_NE(synopsis.find("\\fBplovex\\-cli " + cli::roffText(command.word) + "\\fR"),
              std::string::npos);
    // Aliases and option forms need a tag just as the main word does.
    std::vector<std::string_view> words{command.word};
    words.insert(words.end(), command.aliases.begin(), command.aliases.end());
    words.insert(words.end(), command.optionForms.begin(), command.optionForms.end());
    for (std::string_view word : words) EXPECT_TRUE(tagsWord(commands, std::string(word))) << word;
    for (const cli::FlagDefinition& flag : command.flags) {
      // The search spans the whole FLAGS section, so it shows that the flag is tagged somewhere,
      // not under which commands it is listed.
      EXPECT_TRUE(tagsWord(flags, "--" + std::string(flag.name))) << flag.name;
      // An empty shortName means there is no short form; without this the test would look for a
      // lone "-".
      if (flag.shortName.empty()) continue;
      EXPECT_TRUE(tagsWord(flags, "-" + std::string(flag.shortName))) << flag.shortName;
    }
  }
}

TEST(ManualPage, ProseFromTheTemplateOrTheTableSentence) {
  // Prose for one command and one flag only, so the same page also shows what entries without
  // prose get. The ".B new" line checks that roff requests inside prose pass through unescaped.
  const std::string withProse =
      ".\\\" @synopsis\n"
      ".\\\" @commands\n"
      ".\\\" @command rename\n"
      "Give an instance a\n"
      ".B new\n"
      "name.\n"
      ".\\\" @end\n"
      ".\\\" @flags\n"
      ".\\\" @flag logs --timeout\n"
      "How long to wait.\n"
      ".\\\" @end\n"
      ".SH AFTER\n";
  auto page = cli::manualPage(withProse);
  ASSERT_TRUE(page) << page.error().message();
  // The trailing ".TP" shows that the next entry follows the prose directly, with the table's
  // sentence for rename left out.
  EXPECT_NE(page->find(".TP\n\\fBrename\\fR \\fIidentifier\\fR \\fIname\\fR [\\fIflags\\fR]\n"
                       "Give an instance a\n.B new\nname.\n.TP\n"),
            std::string::npos);
  // A command without prose gets its sentence from the table.
  EXPECT_NE(page->find(".TP\n\\fBlist\\fR, \\fBls\\fR [\\fIflags\\fR]\nList your instances.\n"),
            std::string::npos);
  // The one --timeout of deploy and logs, named by either.
  EXPECT_NE(page->find(".SS \"deploy, logs\"\n.TP\n\\fB\\-\\-timeout\\fR \\fIduration\\fR\n"
                       "How long to wait.\n"),
            std::string::npos);
  // A flag with a short form has both on one tag line, the long one first.
  EXPECT_NE(page->find(".TP\n\\fB\\-\\-yes\\fR, \\fB\\-y\\fR\nDelete without asking first.\n"),
            std::string::npos);
  // Template text after the last region is kept and ends the page.
  EXPECT_TRUE(page->ends_with("\n.SH AFTER\n"));
}

TEST(ManualPage, TemplateMistakesAreErrors) {
  // A start for the cases below that leaves out the other two places, so each case adds just what
  // it needs.
  const std::string places = ".\\\" @synopsis\n";
  struct Case {
    std::string name;
    std::string text;
    std::string error;
  };
  // Several templates have more than one mistake, and the expected message fixes which is
  // reported. With "@synopsis" twice, the commands and flags places are absent too, yet the
  // repetition is named. In the shared flag case, list and show have one common --json entry, so a
  // block for each is a conflict and the message names both.
  const Case cases[] = {
      {"prose for a command the table lacks",
       places +
           ".\\\" @commands\n.\\\" @command frobnicate\nx\n.\\\" @end\n.\\\" @flags\n.\\\" @end\n",
       "\"@command frobnicate\" names no command of the table"},
      {"prose for an alias instead of its command",
       places + ".\\\" @commands\n.\\\" @command ls\nx\n.\\\" @end\n.\\\" @flags\n.\\\" @end\n",
       "\"@command ls\" names no command of the table"},
      {"prose for a flag the command lacks",
       places +
           ".\\\" @commands\n.\\\" @end\n.\\\" @flags\n.\\\" @flag list --yes\nx\n.\\\" @end\n",
       "\"@flag list --yes\" names no flag of the table"},
      {"two blocks for one shared flag",
       places + ".\\\" @commands\n.\\\" @end\n.\\\" @flags\n.\\\" @flag list --json\nx\n"
                ".\\\" @flag show --json\ny\n.\\\" @end\n",
       "two prose blocks for one entry: \"flag list --json\" and \"flag show --json\""},
      {"a block twice",
       places + ".\\\" @commands\n.\\\" @command list\nx\n.\\\" @command list\ny\n.\\\" @end\n"
                ".\\\" @flags\n.\\\" @end\n",
       "a second block \"command list\""},
      {"a region left open", places + ".\\\" @commands\n.\\\" @command list\nx\n",
       "no \"@end\" after the \"@command\" blocks"},
      {"text before the first block",
       places + ".\\\" @commands\n.TP\n.\\\" @end\n.\\\" @flags\n.\\\" @end\n",
       "text before the first \"@command\" block: .TP"},
      {"a flag block among the commands",
       places + ".\\\" @commands\n.\\\" @flag list --json\n.\\\" @end\n",
       "expected \"@command\" or \"@end\": .\\\" @flag list --json"},
      {"no flags place", places + ".\\\" @commands\n.\\\" @end\n",
       "the template has no \"@flags\""},
      {"a place twice", places + places, "\"@synopsis\" appears twice"},
      {"an unknown place", ".\\\" @options\n", "unknown place \"@options\" on line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = cli::manualPage(c.text);
    // Must stop the test here on success, because error() is read next.
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), c.error);
  }
}

// In roff a line that begins with "." or "'" is a request, so such text gets a leading "\&", which
// prints nothing. A dash becomes "\-" and a backslash "\e"; the C++ literals double each
// backslash.
TEST(ManualPage, RoffTextEscapesDashesBackslashesAndLeadingRequests) {
  EXPECT_EQ(cli::roffText("--dry-run"), "\\-\\-dry\\-run");
  EXPECT_EQ(cli::roffText("a\\b"), "a\\eb");
  EXPECT_EQ(cli::roffText(".so /etc/passwd"), "\\&.so /etc/passwd");
  EXPECT_EQ(cli::roffText("'br"), "\\&'br");
  EXPECT_EQ(cli::roffText("plain"), "plain");
}

}  // namespace
