#include "cli/log_output.h"

namespace cli {

void LogOutput::write(std::string_view piece) {
  if (piece.empty()) return;
  // Room for the most that is held before a write (just under writeBytes
  // and one piece) once, rather than growing by doubling into fresh pages.
  if (!any_) pending_.reserve(2 * writeBytes);
  any_ = true;
  pending_.log(inert_, piece);
  if (pending_.size() >= writeBytes) {
    env_.out << pending_;
    pending_.clear();
  }
}

void LogOutput::finish() {
  pending_.endLog(inert_);
  if (!pending_.empty()) env_.out << pending_;
  pending_.clear();
}

}  // namespace cli
