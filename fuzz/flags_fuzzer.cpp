// The command flag parser on arbitrary argument lists, with a flag of the
// input's own making beside the fixed ones so that any name, help text and
// default reaches the listing.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/flags.h"
#include "fuzz_check.h"

namespace {

// Arguments as a shell hands them over: separated by NUL, which no
// argument can hold.
std::vector<std::string> splitArguments(const std::string& text) {
  std::vector<std::string> args;
  if (text.empty()) return args;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return args;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::string extraName = input.ConsumeRandomLengthString(32);
  std::string extraDefault = input.ConsumeRandomLengthString(32);
  std::string extraHelp = input.ConsumeRandomLengthString(64);
  bool extraIsBoolean = input.ConsumeBool();
  std::vector<std::string> args = splitArguments(input.ConsumeRemainingBytesAsString());

  base::StringOutput err;
  cli::FlagSet flags("fuzz", err);
  flags.text("name", "", "Custom name for the instance");
  flags.text("site", "default-site", "Site to deploy to\nor empty for a new one");
  flags.boolean("json", "Print JSON");
  flags.boolean("v", "Verbose output");
  if (extraIsBoolean) {
    flags.boolean(extraName, extraHelp);
  } else {
    flags.text(extraName, extraDefault, extraHelp);
  }

  auto parsed = flags.parse(args);
  if (parsed) {
    // Flags may stand anywhere: the positional arguments are the arguments
    // left over, in their order.
    const std::vector<std::string>& rest = flags.positional();
    FUZZ_CHECK(rest.size() <= args.size());
    size_t next = 0;
    for (const std::string& arg : args) {
      if (next < rest.size() && arg == rest[next]) ++next;
    }
    FUZZ_CHECK(next == rest.size());
  } else {
    const auto* exit = parsed.error().payload<base::ExitRequest>();
    FUZZ_CHECK(exit != nullptr);
    FUZZ_CHECK(exit->status == base::ExitStatus::Success ||
               exit->status == base::ExitStatus::Usage);
    FUZZ_CHECK(!err.str().empty());
  }
  flags.printDefaults();
  return 0;
}
