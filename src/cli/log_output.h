#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/terminal_text.h"
#include "cli/env.h"
#include "cli/text_output.h"

namespace cli {

// A build log on the command's output as it comes in pieces: made inert,
// with its colours only when the output is a terminal (they help there and
// would only litter a file), and written in pieces of about 64 KiB, so that
// a long log is never held whole.
class LogOutput {
 public:
  explicit LogOutput(Env& env) : env_(env), inert_(env.outIsTerminal) {}

  void write(std::string_view piece);
  // Writes what is left: the end of the log has come.
  void finish();
  // Whether any of the log came.
  bool any() const { return any_; }

 private:
  static constexpr size_t writeBytes = 64 << 10;

  Env& env_;
  base::InertLogStream inert_;
  Text pending_;
  bool any_ = false;
};

}  // namespace cli
