// Service text made inert: whatever the input, the output holds no control
// byte but tab and line feed (none at all on one line), no C1 control and no
// invalid UTF-8; a log for a terminal keeps exactly its SGR colour sequences;
// ordinary text comes back unchanged; an excerpt is a prefix of the body; a
// log made inert in pieces, split anywhere, is the log made inert whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/terminal_text.h"
#include "base/unicode_text.h"
#include "fuzz_check.h"

namespace {

// The length of an SGR sequence at s[i] (ESC '[' [0-9;]* 'm'), or 0.
size_t sgrAt(std::string_view s, size_t i) {
  if (i + 2 >= s.size() || s[i] != '\x1b' || s[i + 1] != '[') return 0;
  for (size_t k = i + 2; k < s.size(); ++k) {
    if (s[k] == 'm') return k + 1 - i;
    if (!((s[k] >= '0' && s[k] <= '9') || s[k] == ';')) return 0;
  }
  return 0;
}

size_t sgrCount(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (size_t n = sgrAt(s, i); n != 0) {
      ++count;
      i += n - 1;
    }
  }
  return count;
}

// Checks the output's bytes; `colour` lets whole SGR sequences through.
void checkInert(std::string_view out, bool linesAllowed, bool colour) {
  FUZZ_CHECK(base::isValidUtf8(out));
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (colour && b == 0x1b) {
      size_t n = sgrAt(out, i);
      FUZZ_CHECK(n != 0);
      i += n - 1;
      continue;
    }
    bool allowed = b >= 0x20 && b != 0x7F;
    if (linesAllowed && (b == '\t' || b == '\n')) allowed = true;
    FUZZ_CHECK(allowed);
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (b == 0xC2 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9F);
    }
  }
}

// Printable text with tabs and line feeds: what inertText must not touch.
bool isOrdinary(std::string_view s) {
  if (!base::isValidUtf8(s)) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return false;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      return false;
    }
  }
  return true;
}

// inertLog through the stream, in pieces whose sizes (1 to 8 bytes) the text
// itself picks, so that the fuzzer varies where the cuts fall.
std::string inertLogInPieces(std::string_view text, bool keepColour) {
  base::InertLogStream stream(keepColour);
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t size = 1 + static_cast<unsigned char>(text[at]) % 8;
    stream.append(out, text.substr(at, size));
    at += size;
  }
  stream.finish(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string block = base::inertText(text);
  checkInert(block, true, false);
  checkInert(base::inertLine(text), false, false);
  FUZZ_CHECK(base::inertLog(text, false) == block);
  std::string colour = base::inertLog(text, true);
  checkInert(colour, true, true);
  FUZZ_CHECK(sgrCount(colour) == sgrCount(text));
  if (isOrdinary(text)) FUZZ_CHECK(block == text);
  FUZZ_CHECK(inertLogInPieces(text, true) == colour);
  FUZZ_CHECK(inertLogInPieces(text, false) == block);

  size_t limit = size % 64;
  std::string excerpt = base::bodyExcerpt(text, limit);
  if (size <= limit) {
    FUZZ_CHECK(excerpt == text);
  } else {
    std::string tail = "... (" + std::to_string(size) + " bytes)";
    FUZZ_CHECK(excerpt.size() >= tail.size() && excerpt.ends_with(tail));
    std::string_view kept(excerpt.data(), excerpt.size() - tail.size());
    FUZZ_CHECK(kept.size() <= limit && kept.size() + 3 >= limit);
    FUZZ_CHECK(text.starts_with(kept));
  }
  return 0;
}
