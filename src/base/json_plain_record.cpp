// The quick way through a record element as the service writes it: keys in
// the order of the fields, plain ASCII strings, plain integers. Any other
// byte (an escape, a byte above 0x7F, a key out of order or unknown, a
// number with a fraction, a value of another kind, a fault, the end of the
// text held) gives up, and the reader takes the element the general way,
// which alone reports faults. So this never decides anything the general
// way would decide otherwise; it only decides sooner.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/json_reader.h"

namespace json::detail {
namespace {

// Nesting beyond this takes the general way (which counts depth).
constexpr int quickDepth = 8;

class PlainRecordReader {
 public:
  PlainRecordReader(const char* p, const char* end) : p_(p), end_(end) {}

  // At '{': the object into `record`, true when it took the quick way whole.
  bool object(const RecordFields& fields, void* record, int depth) {
    if (depth > quickDepth) return false;
    ++p_;  // '{'
    space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    std::span<const RecordField> all = fields.fields();
    size_t next = 0;
    for (;;) {
      if (next >= all.size()) return false;
      const RecordField& field = all[next];
      next = next + 1 < all.size() ? next + 1 : 0;
      if (!key(field.name)) return false;
      space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      space();
      if (!value(field, record, depth)) return false;
      space();
      if (p_ >= end_) return false;
      char c = *p_++;
      if (c == '}') return true;
      if (c != ',') return false;
      space();
    }
  }

  const char* position() const { return p_; }

 private:
  // Every white space byte is at most ' ', so one comparison passes over
  // the usual byte that is none.
  void space() {
    while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ' && isSpace(*p_)) ++p_;
  }

  // The key `name` in quotes, read past.
  bool key(std::string_view name) {
    if (!startsWithQuotedName(p_, end_, name)) return false;
    p_ += name.size() + 2;
    return true;
  }

  // At '"': a string of plain bytes only, its text without the quotes.
  bool plainString(std::string_view& text) {
    const char* start = ++p_;
    const char* p = skipPlain(start, end_);
    if (p >= end_ || *p != '"') return false;
    text = std::string_view(start, p - start);
    p_ = p + 1;
    return true;
  }

  // Past the plain bytes from p on, sixteen at a time where SSE2 is there.
  static const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed, bytes of 0x80 and above are below 0x20 too.
      __m128i stops = _mm_or_si128(
          _mm_cmplt_epi8(bytes, space),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      if (int mask = _mm_movemask_epi8(stops); mask != 0)
        return p + std::countr_zero(static_cast<unsigned>(mask));
      p += 16;
    }
#endif
    while (p < end && plainStringBytes[static_cast<unsigned char>(*p)]) ++p;
    return p;
  }

  bool word(std::string_view w) {
    if (static_cast<size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) {
      return false;
    }
    p_ += w.size();
    return true;
  }

  // A plain integer of at most 18 digits, so that it fits: -?(0|[1-9][0-9]*)
  // followed by something that cannot continue a number.
  bool integer(int64_t& n) {
    bool negative = p_ < end_ && *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    int64_t value = 0;
    while (p_ < end_ && isDigit(*p_) && p_ - digits < 18) value = value * 10 + (*p_++ - '0');
    const size_t count = p_ - digits;
    if (count == 0 || (count > 1 && *digits == '0') || p_ >= end_) return false;
    char after = *p_;
    if (isDigit(after) || after == '.' || after == 'e' || after == 'E') return false;
    n = negative ? -value : value;
    return true;
  }

  // The value of `field`, decoded as applyRecordField would decode it.
  bool value(const RecordField& field, void* record, int depth) {
    if (p_ >= end_) return false;
    const char c = *p_;
    void* target = field.target(record);
    if (c == 'n') {
      if (!word("null")) return false;
      applyNull(field.type, target);
      return true;
    }
    switch (field.type) {
      case FieldType::Text:
      case FieldType::OptionalText: {
        std::string_view text;
        if (c != '"' || !plainString(text)) return false;
        setText(field.type, target, text);
        return true;
      }
      case FieldType::Integer:
      case FieldType::OptionalInteger: {
        int64_t n = 0;
        if (!integer(n)) return false;
        setValue(field.type, target, n);
        return true;
      }
      case FieldType::Boolean:
        if (word("true")) {
          *static_cast<bool*>(target) = true;
          return true;
        }
        if (word("false")) {
          *static_cast<bool*>(target) = false;
          return true;
        }
        return false;
      case FieldType::Timestamp:
      case FieldType::OptionalTimestamp: {
        std::string_view text;
        if (c != '"' || !plainString(text)) return false;
        auto t = base::parseRfc3339(text);
        if (!t) return false;
        setValue(field.type, target, *t);
        return true;
      }
      case FieldType::Record:
        return c == '{' && object(*field.nested, target, depth + 1);
    }
    return false;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

size_t readPlainRecord(std::string_view text, const RecordFields& fields, void* record,
                       size_t& stopped) {
  PlainRecordReader reader(text.data(), text.data() + text.size());
  bool read = reader.object(fields, record, 0);
  stopped = static_cast<size_t>(reader.position() - text.data());
  return read ? stopped : 0;
}

}  // namespace json::detail
