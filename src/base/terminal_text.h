#pragma once

// Text that came from the service, made inert before it reaches a terminal.
// A reply could otherwise set the window title, clear the screen, plant
// links, write the clipboard or forge table rows. Ordinary text (printable
// characters, and tab and line feed where lines are allowed) passes byte for
// byte; everything else becomes visible text that a terminal only displays:
//
//   C0 controls and DEL    caret notation: "^[" for ESC, "^G" for BEL, "^?" for DEL
//   C1 controls            "<U+0080>" .. "<U+009F>"
//   invalid UTF-8 bytes    "\xNN", one per byte

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Whether every byte of `text` is printable ASCII (0x20 to 0x7E), which every
// inert form leaves as it is, one column a byte.
bool isPrintableAscii(std::string_view text);

// A message or other multi-line text: tab and line feed are kept.
std::string inertText(std::string_view text);

// A table cell or a field shown on one line: tab, CR and LF are replaced too.
std::string inertLine(std::string_view text);
// The same, appended to `out` (for a listing of thousands of names).
void appendInertLine(std::string& out, std::string_view text);

// A build log: as inertText, and when `keepColour` (the output is a terminal)
// SGR colour sequences (ESC '[' digits and ';' then 'm') stay as they are.
std::string inertLog(std::string_view text, bool keepColour);

// inertLog for a log that comes in pieces split anywhere, even inside a
// character or a colour sequence: the pieces' output, in order, is exactly
// inertLog of the pieces joined. What cannot be judged before the next piece
// comes is held back, a few bytes as a rule.
class InertLogStream {
 public:
  explicit InertLogStream(bool keepColour) : keepColour_(keepColour) {}

  // Appends to `out` the inert form of `piece` as far as it can be judged.
  void append(std::string& out, std::string_view piece);
  // Appends the rest, judged as the end of the log; the stream is then as new.
  void finish(std::string& out);

 private:
  bool keepColour_;
  std::string held_;
};

// How much of a reply body an error message shows.
inline constexpr size_t shownBodyBytes = 2048;

// The body whole when it is at most `limit` bytes; else its first `limit`
// bytes, cut back to the start of a character that would be split, followed
// by "... (N bytes)" with the whole body's size. Not made inert.
std::string bodyExcerpt(std::string_view body, size_t limit = shownBodyBytes);

}  // namespace base
