/*
 * Draws one terminal line of upload progress over itself and erases it when the transfer ends. The
 * reporter callback leads to report, which drops calls that come too soon or change nothing, and
 * remembers what it drew for the next call.
 */
#include "cli/upload_progress.h"

#include <chrono>

#include "base/format.h"

namespace cli {

namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);

// Carriage return to the line's start; erase from the cursor to its end.
constexpr Words toLineStart = "\r";
constexpr Words eraseToEnd = "\x1b[K";

double mebibytes(uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

}  // namespace

std::string uploadProgressText(uint64_t sent, uint64_t total) {
  if (sent > total) sent = total;
  // An empty body counts as all sent. The division rounds down, so 1999 of 2000 bytes is 99%.
  unsigned percent = total == 0 ? 100u : static_cast<unsigned>(sent * 100 / total);
  return base::format("Uploading %.1f MiB of %.1f MiB (%u%%)", mebibytes(sent), mebibytes(total),
                      percent);
}

void UploadProgressLine::report(uint64_t sent, uint64_t total) {
  if (!shown_ || finished_) return;
  if (sent >= total) {
    // Nothing resets this, so one object serves one transfer.
    finished_ = true;
    clear();
    return;
  }
  auto now = clock_.now();
  if (drawn_ && now - lastDrawn_ < redrawInterval) return;
  std::string text = uploadProgressText(sent, total);
  if (drawn_ && text == lastText_) return;
  // Made of numbers and the program's words only.
  out_ << toLineStart << Words::composed(text) << eraseToEnd;
  drawn_ = true;
  lastDrawn_ = now;
  lastText_ = std::move(text);
}

void UploadProgressLine::clear() {
  if (!drawn_) return;
  out_ << toLineStart << eraseToEnd;
  drawn_ = false;
}

std::function<void(uint64_t, uint64_t)> UploadProgressLine::reporter() {
  if (!shown_) return {};
  // The callback holds `this`, so it must not be called after the object is gone.
  return [this](uint64_t sent, uint64_t total) { report(sent, total); };
}

}  // namespace cli
