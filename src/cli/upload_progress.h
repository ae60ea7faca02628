#pragma once

// The line that shows on a terminal how much of a deploy's body has gone
// out: "Uploading 2.1 MiB of 5.0 MiB (42%)", redrawn in place.

#include <cstdint>
#include <functional>
#include <string>

#include "cli/text_output.h"
#include "platform/clock.h"

namespace cli {

// The text of the line for `sent` bytes of `total`.
std::string uploadProgressText(uint64_t sent, uint64_t total);

class UploadProgressLine {
 public:
  // Draws on `out` only when `shown` (a terminal is there to see it).
  UploadProgressLine(TextOutput out, platform::Clock& clock, bool shown)
      : out_(out), clock_(clock), shown_(shown) {}
  ~UploadProgressLine() { clear(); }
  UploadProgressLine(const UploadProgressLine&) = delete;
  UploadProgressLine& operator=(const UploadProgressLine&) = delete;

  // Redraws the line for `sent` of `total` bytes, at most ten times a
  // second; once all is sent the line goes.
  void report(uint64_t sent, uint64_t total);
  // Takes the line off the screen, when one is drawn.
  void clear();
  // What a request calls as its body goes out; empty when nothing is shown,
  // so that the transfer has nobody to tell.
  std::function<void(uint64_t, uint64_t)> reporter();

 private:
  TextOutput out_;
  platform::Clock& clock_;
  bool shown_;
  bool drawn_ = false;
  bool finished_ = false;
  platform::Clock::TimePoint lastDrawn_{};
  std::string lastText_;
};

}  // namespace cli
