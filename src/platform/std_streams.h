#pragma once

// The process's standard streams as the program's Output and Input: plain
// file descriptors, no stdio or iostream buffering in between.

#include <optional>
#include <string>
#include <string_view>

#include "base/text_io.h"

namespace platform {

// Each write goes straight to the descriptor. After a write fails nothing
// more is written; failure() then tells why, except for a reader that went
// away (a closed pipe, as with `| head -1`), which is not a failure.
class FileOutput : public base::Output {
 public:
  explicit FileOutput(int fd) : fd_(fd) {}
  void write(std::string_view text) override;
  std::optional<std::string> failure() const override;

 private:
  int fd_;
  bool stopped_ = false;
  int errno_ = 0;  // of the failed write; 0 for a closed pipe
};

// Reads ahead in blocks; the descriptor must be read through this object only.
class FileInput : public base::Input {
 public:
  explicit FileInput(int fd) : fd_(fd) {}
  std::optional<std::string> readLine() override;

 private:
  // Reads one more block into buffer_; false at the end of input or on error.
  bool fill();

  int fd_;
  std::string buffer_;  // read but not yet handed out
  bool ended_ = false;
};

}  // namespace platform
