// %q quoting: the result is valid UTF-8 with no control bytes, stands in
// double quotes, and unquoting it gives back the exact input bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/unicode_text.h"
#include "fuzz_check.h"

namespace {

// Shifts in four bits per digit, so "1f" goes 1, then 0x1F (31). Only lowercase digits pass: an
// uppercase one gives nothing. The callers ask for at most eight digits, which just fill the 32
// bits.
std::optional<uint32_t> hexValue(std::string_view digits) {
  uint32_t value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// The inverse of quote(): nothing for any form quote() never writes.
std::optional<std::string> unquote(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string out;
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    // A body that ends in a lone backslash has no letter after it to read.
    if (i + 1 >= body.size()) return std::nullopt;
    char kind = body[i + 1];
    // Zero digits means a one-letter escape, or a letter that the table below turns down.
    size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : kind == 'U' ? 8 : 0;
    if (digits == 0) {
      // The two strings run in parallel: 'n' is at index 5 in letters, and index 5 in bytes is the
      // line feed. A change to one needs the same change to the other.
      static constexpr std::string_view letters = "\"\\abfnrtv";
      static constexpr std::string_view bytes = "\"\\\a\b\f\n\r\t\v";
      size_t at = letters.find(kind);
      if (at == std::string_view::npos) return std::nullopt;
      out += bytes[at];
      i += 2;
      continue;
    }
    // substr would quietly return fewer digits at the end of the body, and hexValue would accept
    // them.
    if (i + 2 + digits > body.size()) return std::nullopt;
    auto value = hexValue(body.substr(i + 2, digits));
    if (!value) return std::nullopt;
    if (kind == 'x') {
      out += static_cast<char>(*value);
    } else {
      if (*value > 0x10FFFF || (*value >= 0xD800 && *value < 0xE000)) return std::nullopt;
      base::appendUtf8(out, *value);
    }
    i += 2 + digits;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string quoted = base::quote(text);

  FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  FUZZ_CHECK(base::isValidUtf8(quoted));
  for (char c : quoted) {
    // Where char is signed, bytes from 0x80 up would compare as negative and fail the check.
    auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
  }
  auto back = unquote(quoted);
  FUZZ_CHECK(back);
  FUZZ_CHECK(*back == text);
  return 0;
}
