#include "base/terminal_text.h"

#include <algorithm>

#include "base/byte_scan.h"
#include "base/format.h"
#include "base/unicode_text.h"

namespace base {

namespace {

enum class Mode { Text, Line, Log, ColourLog };

constexpr size_t maxRuneBytes = 4;

// Where the run of printable ASCII (0x20 to 0x7E) from `i` on ends.
size_t printableEnd(std::string_view text, size_t i) {
  using namespace words;
  while (text.size() - i >= 8) {
    uint64_t word = load(text.data() + i);
    uint64_t stops = hasBelow(word, 0x20) | hasHigh(word) | hasByte(word, 0x7F);
    if (stops != 0) {
      i += firstMarked(stops);
      break;
    }
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) < 0x7F) {
    ++i;
  }
  return i;
}

// What sgrLength says when `s` ends before it can tell.
constexpr size_t undecided = std::string_view::npos;

// The length of an SGR sequence at the start of `s` (ESC '[' [0-9;]* 'm'),
// 0 when there is none, or `undecided` when `s` ends while it could still
// become one.
size_t sgrLength(std::string_view s) {
  if (s.empty() || s[0] != '\x1b') return 0;
  if (s.size() >= 2 && s[1] != '[') return 0;
  for (size_t i = 2; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'm') return i + 1;
    if (!((c >= '0' && c <= '9') || c == ';')) return 0;
  }
  return undecided;
}

// Appends the inert form of `text` to `out` and returns how much of it was
// judged. Unless `atEnd`, it stops before a colour sequence or a character
// that the text ends in the middle of, so that the caller can judge it whole
// once more text has come.
size_t appendInert(std::string& out, std::string_view text, Mode mode, bool atEnd) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F) {
      // Runs of plain ASCII, the usual case, are copied in one piece.
      size_t start = i;
      i = printableEnd(text, i + 1);
      out.append(text.substr(start, i - start));
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      bool keep = (b == '\t' || b == '\n') && mode != Mode::Line;
      size_t sgr = !keep && mode == Mode::ColourLog ? sgrLength(text.substr(i)) : 0;
      if (sgr == undecided) {
        if (!atEnd) return i;
        sgr = 0;
      }
      if (keep) {
        out += static_cast<char>(b);
      } else if (sgr != 0) {
        out.append(text.substr(i, sgr));
        i += sgr;
        continue;
      } else {
        const char caret[2] = {'^', b == 0x7F ? '?' : static_cast<char>(b + 0x40)};
        out.append(caret, 2);
      }
      ++i;
      continue;
    }
    DecodedRune rune = decodeRune(text.substr(i));
    if (rune.truncated && !atEnd) return i;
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
  return i;
}

std::string inert(std::string_view text, Mode mode) {
  std::string out;
  out.reserve(text.size());
  appendInert(out, text, mode, true);
  return out;
}

}  // namespace

std::string inertText(std::string_view text) { return inert(text, Mode::Text); }

std::string inertLine(std::string_view text) { return inert(text, Mode::Line); }

void appendInertLine(std::string& out, std::string_view text) {
  appendInert(out, text, Mode::Line, true);
}

std::string inertLog(std::string_view text, bool keepColour) {
  return inert(text, keepColour ? Mode::ColourLog : Mode::Log);
}

void InertLogStream::append(std::string& out, std::string_view piece) {
  Mode mode = keepColour_ ? Mode::ColourLog : Mode::Log;
  // What was held back is judged with just enough of the piece to decide it.
  while (!held_.empty() && !piece.empty()) {
    size_t take = std::min<size_t>(piece.size(), maxRuneBytes - 1);
    if (held_[0] == '\x1b' && held_.size() >= 2) {
      // ESC '[' and parameters so far: the sequence goes on to the first
      // byte that is no parameter. Judging it again for every piece would
      // take time in the square of its length.
      size_t end = piece.find_first_not_of("0123456789;");
      if (end == std::string_view::npos) {
        held_.append(piece);
        return;
      }
      take = end + 1;
    } else if (held_[0] == '\x1b') {
      take = 1;
    }
    held_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    held_.erase(0, appendInert(out, held_, mode, false));
  }
  if (piece.empty()) return;
  size_t judged = appendInert(out, piece, mode, false);
  held_.assign(piece.substr(judged));
}

void InertLogStream::finish(std::string& out) {
  appendInert(out, held_, keepColour_ ? Mode::ColourLog : Mode::Log, true);
  held_.clear();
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
