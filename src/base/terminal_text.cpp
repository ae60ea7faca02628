#include "base/terminal_text.h"

#include "base/format.h"
#include "base/unicode_text.h"

namespace base {

namespace {

enum class Mode { Text, Line, Log, ColourLog };

// The length of an SGR sequence at the start of `s` (ESC '[' [0-9;]* 'm'),
// or 0 when there is none.
size_t sgrLength(std::string_view s) {
  if (s.size() < 3 || s[0] != '\x1b' || s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'm') return i + 1;
    if (!((c >= '0' && c <= '9') || c == ';')) return 0;
  }
  return 0;
}

void appendInert(std::string& out, std::string_view text, Mode mode) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      // Runs of plain ASCII, the usual case, are copied in one piece.
      size_t start = i;
      while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
             static_cast<unsigned char>(text[i]) < 0x7F) {
        ++i;
      }
      out.append(text.substr(start, i - start));
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      bool keep = (b == '\t' || b == '\n') && mode != Mode::Line;
      if (keep) {
        out += static_cast<char>(b);
      } else if (size_t n = mode == Mode::ColourLog ? sgrLength(text.substr(i)) : 0; n != 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      } else {
        out += '^';
        out += b == 0x7F ? '?' : static_cast<char>(b + 0x40);
      }
      ++i;
      continue;
    }
    DecodedRune rune = decodeRune(text.substr(i));
    if (!rune.valid) {
      out += format("\\x%02x", b);
      i += 1;
      continue;
    }
    if (rune.codePoint >= 0x80 && rune.codePoint <= 0x9F) {
      out += format("<U+%04X>", static_cast<unsigned>(rune.codePoint));
    } else {
      out.append(text.substr(i, rune.size));
    }
    i += rune.size;
  }
}

std::string inert(std::string_view text, Mode mode) {
  std::string out;
  out.reserve(text.size());
  appendInert(out, text, mode);
  return out;
}

}  // namespace

std::string inertText(std::string_view text) { return inert(text, Mode::Text); }

std::string inertLine(std::string_view text) { return inert(text, Mode::Line); }

void appendInertLine(std::string& out, std::string_view text) {
  appendInert(out, text, Mode::Line);
}

std::string inertLog(std::string_view text, bool keepColour) {
  return inert(text, keepColour ? Mode::ColourLog : Mode::Log);
}

std::string bodyExcerpt(std::string_view body, size_t limit) {
  if (body.size() <= limit) return std::string(body);
  size_t cut = limit;
  // Back over continuation bytes to the first byte of the split character;
  // a well-formed character is at most four bytes long.
  size_t back = 0;
  while (cut > 0 && back < 3 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) {
    --cut;
    ++back;
  }
  // Only a character that really crosses the limit is left out whole.
  if (back > 0) {
    DecodedRune rune = decodeRune(body.substr(cut));
    if (!rune.valid || cut + rune.size <= limit) cut = limit;
  }
  return std::string(body.substr(0, cut)) + format("... (%zu bytes)", body.size());
}

}  // namespace base
