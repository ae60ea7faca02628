#include <array>
#include <bit>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json.h"
#include "base/json_utf8.h"

namespace json {
namespace {

// ASCII bytes written as they are. "<", ">" and "&" are escaped so that the
// output can sit inside HTML; DEL passes unchanged.
constexpr std::array<bool, 128> safeAscii = [] {
  std::array<bool, 128> t{};
  for (int b = 0x20; b < 0x80; ++b) t[b] = true;
  for (char c : {'"', '\\', '<', '>', '&'}) t[static_cast<unsigned char>(c)] = false;
  return t;
}();

void appendAsciiEscape(std::string& out, unsigned char b) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (b) {
    case '"':
    case '\\':
      out += '\\';
      out += static_cast<char>(b);
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 0xF];
  }
}

void appendValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::Bool:
      out += v.asBool() ? "true" : "false";
      return;
    case Kind::Number:
      out += v.numberText();
      return;
    case Kind::String:
      appendString(out, v.text());
      return;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.items()) {
        if (!first) out += ',';
        first = false;
        appendValue(out, item);
      }
      out += ']';
      return;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out += ',';
        first = false;
        appendString(out, m.key);
        out += ':';
        appendValue(out, m.value);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

namespace {

// Bytes that are written as they are in every case: printable ASCII but
// the quote, the backslash, "<", ">" and "&". DEL and every byte above it
// need a closer look.
constexpr std::array<bool, 256> plainAscii = [] {
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x7F; ++b) t[b] = safeAscii[b];
  return t;
}();

}  // namespace

// Most texts are plain all through, and are then written in one piece.
size_t plainPrefixLength(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x20);  // signed: catches 0x80 and above too
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stops = _mm_or_si128(_mm_cmplt_epi8(bytes, below), _mm_cmpeq_epi8(bytes, del));
    for (char c : {'"', '\\', '<', '>', '&'}) {
      stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
    }
    if (int mask = _mm_movemask_epi8(stops); mask != 0) {
      return static_cast<size_t>(p - text.data()) + std::countr_zero(static_cast<unsigned>(mask));
    }
    p += 16;
  }
#endif
  while (p < end && plainAscii[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<size_t>(p - text.data());
}

namespace {

// Control characters left raw are valid JSON but act on a terminal; output
// meant for one escapes DEL and the C1 controls as well.
void appendStringEscaping(std::string& out, std::string_view text, bool allControls) {
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  size_t i = plainPrefixLength(text);
  if (i == text.size()) {
    out.append(text);
    out += '"';
    return;
  }
  size_t start = 0;  // first byte not yet copied
  auto flushThen = [&](std::string_view escape, size_t width) {
    out.append(text.substr(start, i - start));
    out.append(escape);
    i += width;
    start = i;
  };
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (safeAscii[b] && !(allControls && b == 0x7F)) {
        ++i;
        continue;
      }
      out.append(text.substr(start, i - start));
      appendAsciiEscape(out, b);
      start = ++i;
      continue;
    }
    size_t n = multiByteLength(text, i);
    if (n == 0) {
      flushThen("\\ufffd", 1);
    } else if (n == 3 && b == 0xE2 && text[i + 1] == '\x80' && text[i + 2] == '\xA8') {
      flushThen("\\u2028", 3);  // line separators break JavaScript string literals
    } else if (n == 3 && b == 0xE2 && text[i + 1] == '\x80' && text[i + 2] == '\xA9') {
      flushThen("\\u2029", 3);
    } else if (allControls && n == 2 && b == 0xC2 &&
               static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      static constexpr char hex[] = "0123456789abcdef";
      auto second = static_cast<unsigned char>(text[i + 1]);  // U+0080 to U+009F
      const char escape[] = {'\\', 'u', '0', '0', hex[second >> 4], hex[second & 0xF]};
      flushThen(std::string_view(escape, sizeof escape), 2);
    } else {
      i += n;
    }
  }
  out.append(text.substr(start));
  out += '"';
}

}  // namespace

void appendString(std::string& out, std::string_view text) {
  appendStringEscaping(out, text, false);
}

void appendInertString(std::string& out, std::string_view text) {
  appendStringEscaping(out, text, true);
}

std::string writeCompact(const Value& v) {
  std::string out;
  appendValue(out, v);
  return out;
}

std::string writeCompactStringMap(const std::map<std::string, std::string>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {  // std::map orders keys by bytes
    if (!first) out += ',';
    first = false;
    appendString(out, key);
    out += ':';
    appendString(out, value);
  }
  out += '}';
  return out;
}

}  // namespace json
