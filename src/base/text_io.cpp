/*
 * Hands out a stored string line by line; pos_ passes the end after the last line.
 */
#include "base/text_io.h"

namespace base {

std::optional<std::string> StringInput::readLine() {
  if (pos_ >= text_.size()) return std::nullopt;
  size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  std::string line = text_.substr(pos_, end - pos_);
  pos_ = end + 1;
  return line;
}

}  // namespace base
