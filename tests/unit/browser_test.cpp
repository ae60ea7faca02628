/*
 * Checks how the browser commands are worked out from BROWSER and the display variables, which
 * URLs are refused, and that a started program receives the URL intact. The variables come from a
 * lookup function over a map, so the real environment does not decide the outcome. The last test
 * starts a real script and reads back the arguments it was given.
 */
#include "platform/browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Commands = std::vector<std::vector<std::string>>;
using Vars = std::map<std::string, std::string>;

// The lookup owns its copy of the map and so outlives the argument. A variable set to "" is
// returned as an empty string, not as absent, which the cases with empty variables rely on.
platform::EnvLookup lookupIn(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(BrowserTest, CommandsFollowBrowserVariableThenTheSystemOpener) {
  // The URL holds "%s" and a space: it is substituted once and never split.
  const std::string url = "http://127.0.0.1:5/cb?a=%s b";
  struct Case {
    const char* name;
    Vars vars;
    Commands want;
  };
  // Colons separate commands and spaces separate arguments. The URL replaces %s wherever it stands
  // in an argument, or is added as the last argument if there is no %s. Without a usable command,
  // a non-empty DISPLAY or WAYLAND_DISPLAY selects xdg-open.
  const Case cases[] = {
      {"one program", {{"BROWSER", "firefox"}}, {{"firefox", url}}},
      {"several commands with arguments",
       {{"BROWSER", "firefox --new-tab:chromium"}, {"DISPLAY", ":0"}},
       {{"firefox", "--new-tab", url}, {"chromium", url}}},
      {"empty pieces dropped",
       {{"BROWSER", "  w3m   -o  x  :: :lynx"}},
       {{"w3m", "-o", "x", url}, {"lynx", url}}},
      {"placeholder in arguments",
       {{"BROWSER", "open --url=%s --again=<%s>"}},
       {{"open", "--url=" + url, "--again=<" + url + ">"}}},
#ifndef __APPLE__
      {"empty BROWSER with DISPLAY", {{"BROWSER", ""}, {"DISPLAY", ":0"}}, {{"xdg-open", url}}},
      {"BROWSER without commands", {{"BROWSER", " : "}, {"DISPLAY", ":0"}}, {{"xdg-open", url}}},
      {"WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", "wayland-0"}}, {{"xdg-open", url}}},
      {"no display", {}, {}},
      {"empty DISPLAY", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::browserCommands(lookupIn(c.vars), url), c.want);
  }
}

TEST(BrowserTest, FailuresAreReportedAtOnce) {
  struct Case {
    const char* name;
    Vars vars;
    std::string url;
    std::string want;
  };
  // One program given by path and one by bare name, both missing, so each way of finding a program
  // fails and both errors are joined in the message.
  const Vars missing = {{"BROWSER", "/nonexistent-dir/no-such-browser:no-such-browser-9f2c"}};
  // The refused URLs are turned down before any program is tried, as their messages name none.
  const Case cases[] = {
      {"local file", missing, "file:///etc/passwd",
       "refusing to open \"file:///etc/passwd\": not an http or https URL"},
      {"option", missing, "--help", "refusing to open \"--help\": not an http or https URL"},
      {"script", missing, "javascript:alert(1)",
       "refusing to open \"javascript:alert(1)\": not an http or https URL"},
      {"empty", missing, "", "refusing to open \"\": not an http or https URL"},
      {"missing programs", missing, "https://example.test/",
       "starting /nonexistent-dir/no-such-browser: No such file or directory; "
       "starting no-such-browser-9f2c: No such file or directory"},
#ifndef __APPLE__
      {"no display",
       {},
       "https://example.test/",
       "no browser available: set BROWSER, DISPLAY or WAYLAND_DISPLAY"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = platform::openBrowser(lookupIn(c.vars), c.url);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), c.want);
  }
}

TEST(BrowserTest, StartsTheBrowserWithTheUrlAsOneUntouchedArgument) {
  testing_support::TempDir dir;
  const std::string out = dir / "args.txt";
  // Writes its arguments, one a line, to args.txt beside itself; the rename
  // makes the file appear complete.
  const std::string script = dir.write("record.sh", R"(#!/bin/sh
out="$(dirname "$0")/args.txt"
for arg in "$@"; do printf '%s\n' "$arg"; done > "$out.part"
mv "$out.part" "$out"
)");
  // Without the execute permission the script could not be started as a program.
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  // Full of characters that a shell would act on. Had one been involved, $(echo hi) would arrive
  // as hi, or the text would be split at its spaces into several lines.
  const std::string url =
      "http://127.0.0.1:9/cb?q=a b&x=\"y\" 'z'&c=$(echo hi);echo injected `id` *";

  // The first command cannot start, so the second one is used.
  auto opened = platform::openBrowser(
      lookupIn({{"BROWSER", "/nonexistent-dir/no-such-browser:" + script + " first"}}), url);
  ASSERT_TRUE(opened) << opened.error().message();

  // The script may still be running when openBrowser returns, so wait for its file, for at most
  // 1000 rounds of 10 ms, about 10 seconds.
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) ::usleep(10'000);
  // "first" is the argument from BROWSER and comes before the URL.
  EXPECT_EQ(testing_support::readWhole(out), "first\n" + url + "\n");
}

}  // namespace
