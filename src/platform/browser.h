#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace platform {

using EnvLookup = std::function<std::optional<std::string>(std::string_view)>;

// The commands to try, in order, each a program and its arguments, for this
// URL. BROWSER, when set and not empty, lists commands separated by ':'; each
// is split on spaces, "%s" in an argument stands for the URL, and without one
// the URL is added as the last argument. Otherwise the system's opener, which
// on Linux needs DISPLAY or WAYLAND_DISPLAY (none: no commands).
std::vector<std::vector<std::string>> browserCommands(const EnvLookup& getenv,
                                                      const std::string& url);

// Starts the first of browserCommands() that starts, detached from our
// terminal's signals and with its standard streams on /dev/null, and returns
// at once without waiting for it. The URL is passed as one argument with no
// shell involved. Only http and https URLs are opened.
base::Result<void> openBrowser(const EnvLookup& getenv, const std::string& url);

}  // namespace platform
