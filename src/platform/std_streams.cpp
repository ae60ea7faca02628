/*
 * Moves text between plain descriptors and the program, retrying calls that a signal interrupts.
 * Writing stops for good at the first error; reading collects blocks in buffer_ until a newline or
 * the end of input completes a line.
 */
#include "platform/std_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {

void FileOutput::write(std::string_view text) {
  while (!stopped_ && !text.empty()) {
    ssize_t n = ::write(fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      stopped_ = true;
      // A write of nothing with no error cannot make progress either.
      errno_ = n < 0 ? errno : EIO;
      if (errno_ == EPIPE) errno_ = 0;
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::optional<std::string> FileOutput::failure() const {
  if (errno_ == 0) return std::nullopt;
  return std::string(std::strerror(errno_));
}

bool FileInput::fill() {
  if (ended_) return false;
  char block[4096];
  for (;;) {
    ssize_t n = ::read(fd_, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(block, static_cast<size_t>(n));
    return true;
  }
}

std::optional<std::string> FileInput::readLine() {
  size_t searched = 0;
  for (;;) {
    size_t newline = buffer_.find('\n', searched);
    if (newline != std::string::npos) {
      std::string line = buffer_.substr(0, newline);
      buffer_.erase(0, newline + 1);
      return line;
    }
    // The searched part holds no newline, so the next search starts at the new block.
    searched = buffer_.size();
    if (!fill()) break;
  }
  if (buffer_.empty()) return std::nullopt;
  // Input ending in an unfinished line hands it out once; buffer_ is then empty and the next call
  // returns nothing.
  return std::exchange(buffer_, std::string());
}

}  // namespace platform
