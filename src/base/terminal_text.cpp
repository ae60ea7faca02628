#include "base/terminal_text.h"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_scan.h"
#include "base/format.h"
#include "base/unicode_text.h"

namespace base {

namespace {

enum class Mode { Text, Line, Log, ColourLog };

constexpr size_t maxRuneBytes = 4;

// Marks the bytes of `word` outside printable ASCII (0x20 to 0x7E): below
// 0x20 the subtraction sets the high bit, at DEL the addition does, and at
// 0x80 and above it is set already. Past printable bytes nothing borrows or
// carries, so the lowest mark is right.
uint64_t unprintable(uint64_t word) {
  using namespace words;
  return ((word - ones * 0x20) | (word + ones) | word) & highBits;
}

// Marks exactly the bytes of `word` outside printable ASCII, with no false
// marks above the first: on the low seven bits of each byte, adding 0x60
// reaches the high bit from 0x20 on, and adding one only from 0x7F.
uint64_t unprintableExactly(uint64_t word) {
  using namespace words;
  uint64_t low = word & ~highBits;
  return (word | ~(low + ones * 0x60) | (low + ones)) & highBits;
}

constexpr char lowerHex[] = "0123456789abcdef";
constexpr char upperHex[] = "0123456789ABCDEF";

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

// The form of the control `c` (below 0x20, or DEL) written at `o`, past
// which it returns: tab and line feed as they are where lines are kept,
// anything else in caret notation.
template <bool keepsLines>
char* controlForm(char* o, unsigned char c) {
  if (keepsLines && (c == '\t' || c == '\n')) {
    *o = static_cast<char>(c);
    return o + 1;
  }
  o[0] = '^';
  o[1] = c == 0x7F ? '?' : static_cast<char>(c + 0x40);
  return o + 2;
}

// Appends the inert form of `text` to `out` and returns how much of it was
// judged. Unless `atEnd`, it stops before a colour sequence or a character
// that the text ends in the middle of, so that the caller can judge it whole
// once more text has come.
//
// The inert text is gathered on the stack and appended a few KiB at a time:
// a log has a control character every dozen bytes or so, and an append for
// each of them and for each run between them cost more than the scan. For
// the same reason the controls between runs are turned to their caret form
// without leaving the loop over words, and the mode is fixed when the
// function is compiled, so that none of its tests is left in that loop.
template <Mode mode>
size_t appendInertAs(std::string& out, std::string_view text, bool atEnd) {
  constexpr bool keepsLines = mode != Mode::Line;
  constexpr bool keepsColour = mode == Mode::ColourLog;
  constexpr size_t gatherBytes = 4096;
  // A step starts below the mark and writes at most a block of sixteen
  // bytes with each of them doubled, and a block past that.
  char gathered[gatherBytes + 48];
  char* o = gathered;
  char* const full = gathered + gatherBytes;
  auto flush = [&] {
    out.append(gathered, static_cast<size_t>(o - gathered));
    o = gathered;
  };
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    if (o >= full) flush();
#if defined(__SSE2__)
    // Off a terminal, runs of plain ASCII and the controls among them go
    // sixteen bytes at a time as below, while a block and the one after it
    // are left: each control's form is written in its place and the rest
    // of the block after it stored again, one further along.
    while (!keepsColour && end - p >= 32 && o < full) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), bytes);
      // Signed, bytes of 0x80 and above are below 0x20 too.
      __m128i unprintable = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
      auto stops = static_cast<unsigned>(_mm_movemask_epi8(unprintable));
      if (stops == 0) {
        p += 16;
        o += 16;
        continue;
      }
      // Bytes of multi-byte sequences take the steps below.
      if ((stops & static_cast<unsigned>(_mm_movemask_epi8(bytes))) != 0) break;
      unsigned done = 0;  // bytes of the block written, controls included
      do {
        auto at = static_cast<unsigned>(std::countr_zero(stops));
        o += at - done;
        o = controlForm<keepsLines>(o, static_cast<unsigned char>(p[at]));
        done = at + 1;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done)));
        stops &= stops - 1;
      } while (stops != 0);
      o += 16 - done;
      p += 16;
    }
#endif
    // Runs of plain ASCII, the usual case, go a word at a time while a word
    // of text and of room is left, and so do the controls among them (a
    // log's colour codes and line feeds): each word is copied whole, then
    // each control in it is written in its place, the bytes after it moved
    // along. The next word is loaded from where this one ended, never from
    // where a control was found, so no load waits on the search before it.
    while (std::endian::native == std::endian::little && end - p >= 8 && o < full) {
      uint64_t word = words::load(p);
      std::memcpy(o, &word, sizeof word);
      uint64_t stops = unprintableExactly(word);
      if (stops == 0) {
        p += 8;
        o += 8;
        continue;
      }
      // Bytes of multi-byte sequences, and on a terminal colour codes, take
      // the general step below.
      if ((stops & word) != 0 || keepsColour) break;
      size_t done = 0;  // bytes of the word written, controls included
      do {
        auto at = static_cast<size_t>(std::countr_zero(stops)) / 8;
        o += at - done;
        o = controlForm<keepsLines>(o, static_cast<unsigned char>(word >> (8 * at)));
        done = at + 1;
        if (done < 8) {
          uint64_t after = word >> (8 * done);
          std::memcpy(o, &after, sizeof after);
        }
        stops &= stops - 1;
      } while (stops != 0);
      o += 8 - done;
      p += 8;
    }
    // The rest a word at a time to the first byte that needs a look.
    while (end - p >= 8 && o < full) {
      uint64_t word = words::load(p);
      std::memcpy(o, &word, sizeof word);
      uint64_t stops = unprintable(word);
      if (stops != 0) {
        size_t plain = words::firstMarked(stops);
        p += plain;
        o += plain;
        break;
      }
      p += 8;
      o += 8;
    }
    if (p == end) break;
    if (o >= full) continue;
    auto b = static_cast<unsigned char>(*p);
    if (b < 0x20 || b == 0x7F) {
      if (keepsLines && (b == '\t' || b == '\n')) {
        *o++ = *p++;
        continue;
      }
      if (keepsColour) {
        size_t sgr = sgrLength(std::string_view(p, static_cast<size_t>(end - p)));
        if (sgr == undecided && !atEnd) break;
        if (sgr != undecided && sgr != 0) {
          if (sgr > static_cast<size_t>(gathered + sizeof gathered - o)) flush();
          if (sgr > sizeof gathered) {
            out.append(p, sgr);
          } else {
            std::memcpy(o, p, sgr);
            o += sgr;
          }
          p += sgr;
          continue;
        }
      }
      o[0] = '^';
      o[1] = b == 0x7F ? '?' : static_cast<char>(b + 0x40);
      o += 2;
      ++p;
      continue;
    }
    if (b < 0x80) {
      *o++ = *p++;
      continue;
    }
    DecodedRune rune = decodeRune(std::string_view(p, static_cast<size_t>(end - p)));
    if (rune.truncated && !atEnd) break;
    if (!rune.valid) {
      const char escaped[4] = {'\\', 'x', lowerHex[b >> 4], lowerHex[b & 0xF]};
      std::memcpy(o, escaped, sizeof escaped);
      o += sizeof escaped;
      ++p;
      continue;
    }
    if (rune.codePoint >= 0x80 && rune.codePoint <= 0x9F) {
      auto c = static_cast<unsigned>(rune.codePoint);
      const char named[8] = {'<', 'U', '+', '0', '0', upperHex[c >> 4], upperHex[c & 0xF], '>'};
      std::memcpy(o, named, sizeof named);
      o += sizeof named;
    } else {
      std::memcpy(o, p, rune.size);
      o += rune.size;
    }
    p += rune.size;
  }
  flush();
  return static_cast<size_t>(p - begin);
}

size_t appendInert(std::string& out, std::string_view text, Mode mode, bool atEnd) {
  switch (mode) {
    case Mode::Text:
      return appendInertAs<Mode::Text>(out, text, atEnd);
    case Mode::Line:
      return appendInertAs<Mode::Line>(out, text, atEnd);
    case Mode::Log:
      return appendInertAs<Mode::Log>(out, text, atEnd);
    case Mode::ColourLog:
      return appendInertAs<Mode::ColourLog>(out, text, atEnd);
  }
  return 0;
}

std::string inert(std::string_view text, Mode mode) {
  std::string out;
  out.reserve(text.size());
  appendInert(out, text, mode, true);
  return out;
}

}  // namespace

bool isPrintableAscii(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n < 8) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  }
  // Whole words, the last one overlapping the one before.
  for (size_t at = 0; at + 8 <= n; at += 8) {
    if (unprintable(words::load(p + at)) != 0) return false;
  }
  return unprintable(words::load(p + n - 8)) == 0;
}

std::string inertText(std::string_view text) { return inert(text, Mode::Text); }

std::string inertLine(std::string_view text) { return inert(text, Mode::Line); }

void appendInertLine(std::string& out, std::string_view text) {
  // A name or a status, as a rule: nothing in it to change.
  if (isPrintableAscii(text)) {
    out.append(text);
    return;
  }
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
