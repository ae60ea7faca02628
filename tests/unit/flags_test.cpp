/*
 * Checks the flag parser through a small login command with one text flag and two boolean flags.
 * parseLogin declares the flags, parses the given words and copies the outcome into a Parsed,
 * which the table tests compare. The later tests build their own FlagSet for listings, aliases and
 * the difference between a given value and a default. Messages and usage text go to the output
 * handed to the FlagSet, so a test can read both from one string.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

namespace {

// Sorted by name, though parseLogin declares host first. Boolean flags show neither a type word
// nor a default.
const std::string loginListing =
    "  -device-code\n"
    "    \tUse device code flow instead of browser\n"
    "  -host string\n"
    "    \tPlovex host (default \"plovex.dev\")\n"
    "  -password\n"
    "    \tUse email/password login\n";

// Holds copies, because the FlagSet and the values it refers to end with parseLogin.
struct Parsed {
  int status = -1;  // -1: parse succeeded
  std::string err;
  std::string host;
  bool deviceCode = false;
  bool password = false;
  std::vector<std::string> positional;
};

// The flag functions return references that parse later writes through. They are bound before
// parsing and must be read after it, while flags still exists.
Parsed parseLogin(const std::vector<std::string>& args) {
  base::StringOutput err;
  cli::FlagSet flags("login", err);
  std::string& host = flags.text("host", "plovex.dev", "Plovex host");
  bool& deviceCode = flags.boolean("device-code", "Use device code flow instead of browser");
  bool& password = flags.boolean("password", "Use email/password login");
  // Called by parse when it fails or when help is asked for. It captures err and flags by
  // reference, which works because both outlive the call to parse.
  flags.setUsage([&] {
    err << "USAGE\n";
    flags.printDefaults();
  });
  Parsed p;
  auto result = flags.parse(args);
  if (!result) {
    const auto* exit = result.error().payload<base::ExitRequest>();
    // An error without an ExitRequest becomes 99, a status that no case expects, so it shows up as
    // a failure.
    p.status = exit ? static_cast<int>(exit->status) : 99;
  }
  p.err = err.str();
  p.host = host;
  p.deviceCode = deviceCode;
  p.password = password;
  p.positional = flags.positional();
  return p;
}

TEST(Flags, ParsesFlagsAnywhereBeforeTheEnd) {
  struct Case {
    std::vector<std::string> args;
    std::string host;
    bool deviceCode;
    bool password;
    std::vector<std::string> positional;
  };
  // A boolean flag never takes the next word, so "--password false" sets the flag and leaves
  // "false" as an argument; switching it off needs "=". A value is split at the first "=", which
  // makes "-host=a=b" give "a=b". The first "--" is dropped and a second one is an argument. "-7"
  // and "-0" are taken as arguments, not flags.
  const Case cases[] = {
      {{}, "plovex.dev", false, false, {}},
      {{"--host", "localhost:8080"}, "localhost:8080", false, false, {}},
      {{"-host=a", "--host=b"}, "b", false, false, {}},  // last wins
      {{"--host="}, "", false, false, {}},
      {{"--host", "-x"}, "-x", false, false, {}},  // a text flag takes any next word
      {{"-host=a=b"}, "a=b", false, false, {}},
      {{"--password", "false"}, "plovex.dev", false, true, {"false"}},
      {{"--password=false", "-device-code=T"}, "plovex.dev", true, false, {}},
      {{"x", "--password"}, "plovex.dev", false, true, {"x"}},
      {{"x", "--host", "h", "y"}, "h", false, false, {"x", "y"}},
      {{"-device-code", "x", "--password", "y"}, "plovex.dev", true, true, {"x", "y"}},
      {{"--", "--password"}, "plovex.dev", false, false, {"--password"}},
      {{"x", "--", "--password", "y"}, "plovex.dev", false, false, {"x", "--password", "y"}},
      {{"-", "--password"}, "plovex.dev", false, true, {"-"}},
      {{"--password", "--", "--"}, "plovex.dev", false, true, {"--"}},
      {{"--host", "--", "x"}, "--", false, false, {"x"}},  // a value, not the end
      {{"-7", "--password", "-0"}, "plovex.dev", false, true, {"-7", "-0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = parseLogin(c.args);
    EXPECT_EQ(p.status, -1);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.host, c.host);
    EXPECT_EQ(p.deviceCode, c.deviceCode);
    EXPECT_EQ(p.password, c.password);
    EXPECT_EQ(p.positional, c.positional);
  }
}

TEST(Flags, FailuresPrintMessageAndUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // empty for a help request
  };
  // The dashes of a known flag do not matter: the message shows one dash for "--host" too. An
  // empty name before "=" is a syntax error. Help has status 0, takes a value without complaint,
  // and wins over an undefined flag that comes after it.
  const Case cases[] = {
      {{"---x"}, 2, "bad flag syntax: ---x\n"},
      {{"--=x"}, 2, "bad flag syntax: --=x\n"},
      {{"-=x"}, 2, "bad flag syntax: -=x\n"},
      {{"--nosuch", "dir"}, 2, "flag provided but not defined: -nosuch\n"},
      {{"--nosuch=1"}, 2, "flag provided but not defined: -nosuch\n"},
      {{"--host"}, 2, "flag needs an argument: -host\n"},
      {{"--password=maybe"}, 2, "invalid boolean value \"maybe\" for -password: parse error\n"},
      {{"--password="}, 2, "invalid boolean value \"\" for -password: parse error\n"},
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-help=x"}, 0, ""},
      {{"--h", "--nosuch"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed p = parseLogin(c.args);
    EXPECT_EQ(p.status, c.status);
    // Message and usage share one output, so this also fixes their order: the reason first, then
    // the usage callback's text.
    EXPECT_EQ(p.err, c.message + "USAGE\n" + loginListing);
  }
}

// Here site is declared before host but listed after it. A quote and a tab in a default are shown
// escaped, so the listing keeps one line per description.
TEST(Flags, ListingQuotesDefaultsAndSkipsEmptyOnes) {
  base::StringOutput err;
  cli::FlagSet flags("deploy", err);
  flags.text("site", "", "Deploy to existing instance (short ID or custom name)");
  flags.text("host", "odd\"host\t", "Plovex host");
  flags.printDefaults();
  EXPECT_EQ(err.str(),
            "  -host string\n"
            "    \tPlovex host (default \"odd\\\"host\\t\")\n"
            "  -site string\n"
            "    \tDeploy to existing instance (short ID or custom name)\n");
}

// An alias writes to the flag it stands for, so the reference and isSet are both asked by the full
// name. In an error message the typed name is kept, here -y.
TEST(Flags, AliasSetsItsFlagAndIsListed) {
  base::StringOutput err;
  cli::FlagSet flags("delete", err);
  bool& yes = flags.boolean("yes", "Delete without asking first");
  flags.alias("y", "yes");
  ASSERT_TRUE(flags.parse({"a", "-y"}));
  EXPECT_TRUE(yes);
  EXPECT_TRUE(flags.isSet("yes"));
  EXPECT_EQ(flags.positional(), std::vector<std::string>{"a"});
  EXPECT_FALSE(flags.parse({"-y=maybe"}));
  flags.printDefaults();
  // The expected text has the listing twice: once after the failed parse, under the heading used
  // when setUsage was not called, and once from the direct printDefaults call, which adds no
  // heading.
  EXPECT_EQ(err.str(),
            "invalid boolean value \"maybe\" for -y: parse error\n"
            "Usage of delete:\n"
            "  -y\tShort for -yes\n"
            "  -yes\n    \tDelete without asking first\n"
            "  -y\tShort for -yes\n"
            "  -yes\n    \tDelete without asking first\n");
}

// The value alone cannot tell an empty key that was typed from one left out; isSet can.
TEST(Flags, IsSetTellsGivenFromDefault) {
  base::StringOutput err;
  cli::FlagSet flags("deploy", err);
  std::string& key = flags.text("key", "", "API key");
  ASSERT_TRUE(flags.parse({"--key="}));
  EXPECT_TRUE(flags.isSet("key"));
  EXPECT_EQ(key, "");
  // A second set is needed because the first has already seen its key flag.
  cli::FlagSet other("deploy", err);
  other.text("key", "", "API key");
  ASSERT_TRUE(other.parse({"dir"}));
  EXPECT_FALSE(other.isSet("key"));
}

}  // namespace
