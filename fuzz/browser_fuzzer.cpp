// BROWSER parsing: the commands that would be tried for a URL, with the
// environment made up by the input. Nothing is ever started.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/browser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::optional<std::string> browser, display, wayland;
  if (input.ConsumeBool()) browser = input.ConsumeRandomLengthString(512);
  if (input.ConsumeBool()) display = input.ConsumeRandomLengthString(16);
  if (input.ConsumeBool()) wayland = input.ConsumeRandomLengthString(16);
  std::string url = input.ConsumeRemainingBytesAsString();

  platform::EnvLookup getenv = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "BROWSER") return browser;
    if (name == "DISPLAY") return display;
    if (name == "WAYLAND_DISPLAY") return wayland;
    return std::nullopt;
  };
  auto commands = platform::browserCommands(getenv, url);

  for (const auto& command : commands) {
    // A program and at least the URL, which is never split or dropped.
    FUZZ_CHECK(command.size() >= 2);
    FUZZ_CHECK(!command[0].empty());
    bool passed = false;
    for (size_t i = 1; i < command.size(); ++i) {
      passed = passed || command[i].find(url) != std::string::npos;
    }
    FUZZ_CHECK(passed);
  }
  if (!browser || browser->empty()) {
    FUZZ_CHECK(commands.size() <= 1);
    bool graphical = (display && !display->empty()) || (wayland && !wayland->empty());
    FUZZ_CHECK(commands.empty() != graphical);
  }
  return 0;
}
