#include "base/json_string_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/byte_scan.h"
#include "base/json_reader.h"
#include "base/unicode_text.h"

namespace json::detail {

namespace {

// What each one-letter escape stands for; 0 for a letter that is none.
constexpr std::array<char, 256> shortEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The longest escape: a surrogate pair, "\ud83d\ude00".
constexpr ptrdiff_t longestEscape = StringDecoder::longestUndecided + 1;

// Bytes that end a run of plain string text: controls, the quote, the
// backslash and every byte of a multi-byte sequence.
uint64_t runStops(uint64_t word) {
  using namespace base::words;
  return hasBelow(word, 0x20) | hasHigh(word) | hasByte(word, '"') | hasByte(word, '\\');
}

uint32_t load4(const char* p) {
  uint32_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Whether all that decides the escape at `p` lies before `end`: more text
// could not change what it stands for. Only a high surrogate looks past its
// own six bytes, for the low one that may follow it.
bool escapeSettled(const char* p, const char* end) {
  ptrdiff_t left = end - p;
  if (left < 2) return false;
  if (p[1] != 'u') return true;
  if (left < 6) return false;
  int unit = 0;
  for (int k = 2; k < 6; ++k) {
    int digit = hexDigit(p[k]);
    if (digit < 0) return true;  // a fault, named already
    unit = unit << 4 | digit;
  }
  return unit < 0xD800 || unit >= 0xDC00;
}

}  // namespace

StringDecoder::StringDecoder() : buffer_(new char[bufferBytes + slackBytes]) {}

void StringDecoder::start() {
  length_ = 0;
  decodedBytes_ = 0;
  step_ = Step::Open;
  failure_.reset();
}

size_t StringDecoder::decode(std::string_view text, bool ended) {
  // Everything the loop touches is local, so that it stays in registers:
  // the stores through `out` could otherwise be the members' own bytes.
  const char* p = text.data();
  const char* const end = p + text.size();
  char* const begin = buffer_.get();
  char* out = begin + length_;
  char* const full = begin + bufferBytes;
  Step step = Step::Open;
  while (out < full) {
    // Plain text sixteen bytes at a time where SSE2 is there, then a word
    // at a time, as far as both the text and the room left allow. Each
    // block is copied before it is looked at: in a run of plain text it
    // costs one load and one store, and the copy of the bytes past a stop
    // is simply overwritten.
    bool stopped = false;
#if defined(__SSE2__)
    while (std::min(end - p, full - out) >= 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
      if (unsigned stops = plainStringStops(bytes); stops != 0) {
        auto plain = static_cast<size_t>(std::countr_zero(stops));
        p += plain;
        out += plain;
        stopped = true;
        break;
      }
      p += 16;
      out += 16;
    }
#endif
    auto words = stopped ? 0 : static_cast<size_t>(std::min(end - p, full - out)) / 8;
    for (; words != 0; --words) {
      uint64_t word = base::words::load(p);
      std::memcpy(out, &word, sizeof word);
      uint64_t stops = runStops(word);
      if (stops != 0) {
        size_t plain = base::words::firstMarked(stops);
        p += plain;
        out += plain;
        break;
      }
      p += 8;
      out += 8;
    }
    if (p == end) {
      if (ended) step = fail(unexpectedEnd());
      break;
    }
    // A stop in a word is never a plain byte where words are stored lowest
    // byte first, so the usual stop of a log, the backslash, is looked for
    // first; plain bytes come here at the text's end and after a run too
    // long for the room left.
    auto b = static_cast<unsigned char>(*p);
    if (b == '\\') {
      if (end - p < longestEscape && !ended && !escapeSettled(p, end)) break;
      // \u00XX first: the form that control characters, colour codes among
      // them, take in a log.
      if (end - p >= 6 && load4(p) == load4("\\u00")) {
        int high = hexDigit(p[4]);
        int low = hexDigit(p[5]);
        if ((high | low) >= 0) {
          auto c = static_cast<unsigned>(high << 4 | low);
          if (c < 0x80) {
            *out++ = static_cast<char>(c);
          } else {
            *out++ = static_cast<char>(0xC0 | c >> 6);
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
          }
          p += 6;
          continue;
        }
      }
      if (char c = end - p >= 2 ? shortEscapes[static_cast<unsigned char>(p[1])] : 0; c != 0) {
        *out++ = c;
        p += 2;
        continue;
      }
      Escaped escaped = otherEscape(p, end, out);
      if (escaped.next == nullptr) {
        step = Step::Failed;
        break;
      }
      p = escaped.next;
      out += escaped.length;
    } else if (plainStringBytes[b]) {
      *out++ = *p++;
    } else if (b == '"') {
      ++p;
      step = Step::Closed;
      break;
    } else if (b < 0x80) {
      step = fail(invalidChar(*p, "in string literal"));
      break;
    } else {
      base::DecodedRune rune = base::decodeRune(std::string_view(p, end - p));
      if (rune.truncated && !ended) break;
      if (rune.valid) {
        std::memcpy(out, p, rune.size);
        out += rune.size;
        p += rune.size;
      } else {
        std::memcpy(out, replacementUtf8.data(), replacementUtf8.size());
        out += replacementUtf8.size();
        ++p;
      }
    }
  }
  if (step != Step::Open) step_ = step;
  size_t length = static_cast<size_t>(out - begin);
  decodedBytes_ += length - length_;
  length_ = length;
  return static_cast<size_t>(p - text.data());
}

// Any escape but the short ones and \u00XX, at `p`, read as the
// whole-document reader reads it: a code unit of four digits, a high
// surrogate joined to the low one that follows it or standing alone, or a
// fault named as that reader names it. All of the escape lies before `end`,
// or the string's text ends there. Its text goes to `out`.
StringDecoder::Escaped StringDecoder::otherEscape(const char* p, const char* end, char* out) {
  const char* q = p + 1;
  if (q == end) return failed(unexpectedEnd());
  char letter = *q++;
  if (letter != 'u') return failed(invalidChar(letter, "in string escape code"));
  char32_t unit = 0;
  for (int k = 0; k < 4; ++k, ++q) {
    if (q == end) return failed(unexpectedEnd());
    int digit = hexDigit(*q);
    if (digit < 0) return failed(invalidChar(*q, "in \\u hexadecimal character escape"));
    unit = unit << 4 | static_cast<char32_t>(digit);
  }
  const Escaped replaced{q, replacementUtf8.size()};
  if (unit >= 0xDC00 && unit < 0xE000) {
    std::memcpy(out, replacementUtf8.data(), replacementUtf8.size());
    return replaced;
  }
  if (unit >= 0xD800 && unit < 0xDC00) {
    // Joined only to a low surrogate escape right after it; otherwise it
    // stands alone and what follows is read on its own.
    char32_t second = lowSurrogateAt(q, end);
    if (second == 0) {
      std::memcpy(out, replacementUtf8.data(), replacementUtf8.size());
      return replaced;
    }
    q += 6;
    unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
  }
  return {q, base::encodeUtf8(unit, out)};
}

StringDecoder::Escaped StringDecoder::failed(base::Error error) {
  fail(std::move(error));
  return {nullptr, 0};
}

StringDecoder::Step StringDecoder::fail(base::Error error) {
  step_ = Step::Failed;
  failure_ = std::move(error);
  return Step::Failed;
}

}  // namespace json::detail
