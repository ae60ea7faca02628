#pragma once

namespace base {

// The ways the program ends, as the shell sees them.
enum class ExitStatus : int {
  Success = 0,
  Failure = 1,        // the command failed: its error has been reported
  Usage = 2,          // the command line itself was malformed
  Interrupted = 130,  // stopped by Ctrl-C, as a shell reports SIGINT
};

}  // namespace base
