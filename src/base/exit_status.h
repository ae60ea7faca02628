#pragma once

namespace base {

// The three ways the program ends, as the shell sees them.
enum class ExitStatus : int {
  Success = 0,
  Failure = 1,  // the command failed: its error has been reported
  Usage = 2,    // the command line itself was malformed
};

}  // namespace base
