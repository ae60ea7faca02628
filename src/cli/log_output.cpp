#include "cli/log_output.h"

namespace cli {

void LogOutput::write(std::string_view piece) {
  if (piece.empty()) return;
  any_ = true;
  inert_.append(pending_, piece);
  if (pending_.size() >= writeBytes) {
    env_.out << pending_;
    pending_.clear();
  }
}

void LogOutput::finish() {
  inert_.finish(pending_);
  if (!pending_.empty()) env_.out << pending_;
  pending_.clear();
}

}  // namespace cli
