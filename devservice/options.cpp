/*
 * Turns the command line into an Options value, or into a message for the first argument that
 * cannot be used. parseOptions walks the arguments once, splits each flag into a name and a value,
 * and hands the value to the parser for its kind: a bounded count, a size with a unit, or a
 * duration. Fields whose flags are absent keep the defaults set in the struct, and a repeated flag
 * overwrites the earlier value.
 */
#include "options.h"

#include <iterator>
#include <string_view>
#include <utility>

#include "base/duration_text.h"

namespace devservice {

namespace {

// Reads plain decimal digits and accepts the number only from low to high, both included. Signs,
// spaces and empty text give nothing.
std::optional<int64_t> parseCount(std::string_view text, int64_t low, int64_t high) {
  // At most 12 digits, leading zeros included, keeps the value below 10^12, so the multiplication
  // in the loop cannot overflow an int64_t.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// "N" bytes, or N with a binary unit: K, M or G (KiB, MiB, GiB also read).
std::optional<uint64_t> parseSize(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Text without a leading digit, such as "M" or "-1", leaves an empty number here, which
  // parseCount refuses.
  auto number = parseCount(text.substr(0, digits), 0, int64_t{1} << 40);
  if (!number) return std::nullopt;
  std::string_view unit = text.substr(digits);
  int shift = 0;
  if (unit == "K" || unit == "KiB")
    shift = 10;
  else if (unit == "M" || unit == "MiB")
    shift = 20;
  else if (unit == "G" || unit == "GiB")
    shift = 30;
  else if (!unit.empty())
    return std::nullopt;
  uint64_t value = static_cast<uint64_t>(*number);
  // The limit is shifted down instead of the value up, so the test itself cannot overflow. For G
  // the shift is 30 and the limit 2^40 >> 30 = 1024: "1024G" passes and "1025G" is refused. "256M"
  // becomes 256 << 20 = 268435456.
  if (value > (uint64_t{1} << 40) >> shift) return std::nullopt;  // at most 1 TiB
  return value << shift;
}

}  // namespace

std::string usageText() {
  return "Usage: plovex-dev-server [flags]\n"
         "\n"
         "A local stand-in for the Plovex service, listening on 127.0.0.1.\n"
         "\n"
         "Flags:\n"
         "  --port N               port to listen on (default 0: any free port)\n"
         "  --email ADDRESS        the account's e-mail (default dev@plovex.test)\n"
         "  --password TEXT        the account's password (default: drawn at start)\n"
         "  --api-key TEXT         the account's API key (default: drawn at start)\n"
         "  --auto-approve         approve sign-ins without the password (for scripts and\n"
         "                         tests): the authorize page answers at once\n"
         "  --max-storage SIZE     bytes that all sites' files may hold, with an optional\n"
         "                         unit K, M or G (default 256M)\n"
         "  --device-interval N    seconds between device-code polls (default 5)\n"
         "  --device-expires N     seconds a device code lives (default 600)\n"
         "  --build-time DURATION  keep each new deployment building this long, with a\n"
         "                         log line each second, before it goes live: e.g. 5s,\n"
         "                         2m, 1m30s (default 0: live at once)\n"
         "  --quiet                no access log on standard error\n"
         "  --help                 show this text\n";
}

tl::expected<Options, std::string> parseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on after --help, so a bad argument later in the line is still reported as an
      // error.
      options.help = true;
      continue;
    }
    if (arg.substr(0, 2) != "--") return tl::unexpected("unexpected argument: " + args[i]);
    std::string name(arg.substr(2));
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--password=a=b" gives the value "a=b". "--port=" gives an
    // empty value, which is not the same as no value and does not take the next argument.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.erase(eq);
    }
    if (name == "auto-approve" || name == "quiet") {
      if (inlineValue) return tl::unexpected("flag --" + name + " takes no value");
      (name == "quiet" ? options.quiet : options.autoApprove) = true;
      continue;
    }
    // Names are checked before a value is looked for, so a mistyped flag at the end of the line is
    // called unknown and not short of a value.
    if (name != "port" && name != "email" && name != "password" && name != "api-key" &&
        name != "device-interval" && name != "device-expires" && name != "max-storage" &&
        name != "build-time") {
      return tl::unexpected("unknown flag: --" + name);
    }
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      // The next argument is taken as it stands, even when it begins with "--", so a password may
      // start with dashes. Advancing i keeps the loop from reading it again as a flag.
      value = args[++i];
    } else {
      return tl::unexpected("flag needs a value: --" + name);
    }
    if (name == "max-storage") {
      auto size = parseSize(value);
      if (!size) {
        return tl::unexpected("invalid value \"" + value +
                              "\" for --max-storage: want a byte count with an optional "
                              "unit K, M or G, at most 1024G");
      }
      options.maxStorageBytes = *size;
      continue;
    }
    if (name == "build-time") {
      // Zero has to be allowed, because it is the default and means that a deployment goes live at
      // once.
      auto duration = base::parseDuration(value, base::ZeroSpan::Allowed);
      if (!duration) {
        return tl::unexpected("invalid value \"" + value +
                              "\" for --build-time: want a duration such as 0, 5s, 2m or "
                              "1m30s, at most 24h");
      }
      options.buildTimeSeconds = duration->count();
      continue;
    }
    if (name == "port" || name == "device-interval" || name == "device-expires") {
      int64_t high = name == "port" ? 65535 : 86400;
      // A device code must live at least one second, while a poll interval of 0 is accepted, as is
      // port 0, which asks for any free port.
      int64_t low = name == "device-expires" ? 1 : 0;
      auto number = parseCount(value, low, high);
      if (!number) {
        return tl::unexpected("invalid value \"" + value + "\" for --" + name + ": want " +
                              std::to_string(low) + " to " + std::to_string(high));
      }
      if (name == "port") options.port = static_cast<int>(*number);
      if (name == "device-interval") options.deviceInterval = *number;
      if (name == "device-expires") options.deviceExpires = *number;
      continue;
    }
    // Just email, password and api-key get this far; the numeric flags have their own checks
    // above.
    if (value.empty()) return tl::unexpected("flag --" + name + " must not be empty");
    if (name == "email") options.email = value;
    if (name == "password") options.password = value;
    if (name == "api-key") options.apiKey = value;
  }
  return options;
}

}  // namespace devservice
