/*
 * Gathers a build log as inert text, writes it out once 65536 bytes are pending, and flushes the
 * rest at the end.
 */
#include "cli/log_output.h"

namespace cli {

void LogOutput::write(std::string_view piece) {
  if (piece.empty()) return;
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
