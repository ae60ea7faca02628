// The quick way through a record element as the service writes it: keys in
// the order of the fields, plain ASCII strings, plain integers. Any other
// byte (an escape, a byte above 0x7F, a key out of order or unknown, a
// number with a fraction, a value of another kind, a fault, the end of the
// text held) gives up, and the reader takes the element the general way,
// which alone reports faults. So this never decides anything the general
// way would decide otherwise; it only decides sooner.
//
// The record is not cleared first: a field the element does not set is put
// back to its default at the element's end, so that the usual element, which
// sets them all, costs nothing more.
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/json_reader.h"

namespace json::detail {
namespace {

// Nesting beyond this takes the general way (which counts depth).
constexpr int quickDepth = 8;

// Each step takes the position of the text it starts at and returns the
// position past what it read, or null when it gives up; the end of the text
// travels along. Positions are passed by value, never kept in memory, so that
// the calls a value makes (to store it) cannot make the compiler load them
// again; and the steps are made inline, as they run for every field.

// Past white space, which is rare between the tokens of a record: the
// caller has looked at the byte at p and found it at most ' '.
[[gnu::always_inline]] inline const char* space(const char* p, const char* end) {
  while (p < end && isSpace(*p)) ++p;
  return p;
}

// Past one ' ' at p, as text written for people has after a colon or a
// comma, and any other white space; p is before `end`. Every white space
// byte is at most ' ', so one comparison passes over the usual byte.
[[gnu::always_inline]] inline const char* spaceAfter(const char* p, const char* end) {
  if (*p == ' ') ++p;
  if (p < end && static_cast<unsigned char>(*p) <= ' ') p = space(p, end);
  return p;
}

// Past the plain bytes from p on, sixteen at a time where SSE2 is there.
[[gnu::always_inline]] inline const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    unsigned stops = plainStringStops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (stops != 0) return p + std::countr_zero(stops);
    p += 16;
  }
#endif
  while (p < end && plainStringBytes[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

class PlainRecordReader {
 public:
  PlainRecordReader(const char* end, PlainShape& shape) : end_(end), shape_(shape) {}

  // At '{': past the object, decoded into `record`; null when it did not
  // take the quick way whole. A `fresh` record holds nothing of this element
  // yet, so what the object leaves unset is cleared; any other (the same key
  // again) merges, as a nested object does when the general way reads it.
  const char* object(const char* p, const RecordFields& fields, void* record, int depth,
                     bool fresh) {
    const char* const end = end_;
    if (depth > quickDepth) return stop(p);
    ++p;  // '{'
    if (p < end && static_cast<unsigned char>(*p) <= ' ') p = space(p, end);
    std::span<const RecordField> all = fields.fields();
    PlainShape::Gap* const gaps = gapsOf(fields);
    size_t set = 0;   // keys read; the first `set` fields (all, past one round) are set
    size_t next = 0;  // keys come in the fields' order, round again for a key repeated
    if (p < end && *p == '}') {
      ++p;
    } else {
      bool atValue = false;            // past a learned gap: p is at the next field's value
      const char* gapStart = nullptr;  // after the value before: where the field's gap began
      for (;;) {
        if (next >= all.size()) return stop(p);
        const size_t index = next;
        const RecordField& field = all[index];
        next = next + 1 < all.size() ? next + 1 : 0;
        if (!atValue) {
          // The quoted key and the colon after it are within this much of
          // the text, so that neither is checked against its end: a field
          // closer to the end than that is left to the general way.
          const size_t n = field.name.size();
          if (endsWithin(p, n + 5)) return stop(end);
          if (!startsWithQuotedName(p, end, field.name)) return stop(p);
          p += n + 2;
          if (*p != ':') {
            p = space(p, end);
            if (p >= end || *p != ':') return stop(p);
          }
          if (++p >= end) return stop(p);
          p = spaceAfter(p, end);
          if (p >= end) return stop(p);
          if (gaps != nullptr && gapStart != nullptr) learn(gaps[index], gapStart, p);
        }
        p = value(p, field, record, depth, fresh && set < all.size());
        if (p == nullptr) return nullptr;
        ++set;
        if (gaps != nullptr) {
          if (const char* past = pastGap(p, gaps[next]); past != nullptr) {
            p = past;
            atValue = true;
            continue;
          }
        }
        atValue = false;
        gapStart = p;
        if (p >= end) return stop(p);
        char c = *p;
        if (static_cast<unsigned char>(c) <= ' ') {
          p = space(p, end);
          if (p >= end) return stop(p);
          c = *p;
        }
        if (c == '}') {
          ++p;
          break;
        }
        if (c != ',') return stop(p);
        if (++p < end) p = spaceAfter(p, end);
      }
    }
    if (fresh && set < all.size()) clearFields(all.subspan(set), record);
    return p;
  }

  // Where the quick way gave up: the end of the text when more of it might
  // have let it go on, so that an element cut by the end of a piece is
  // held for more rather than read the general way to the same end.
  const char* stopped() const { return stopped_; }

 private:
  const char* stop(const char* p) {
    stopped_ = p;
    return nullptr;
  }

  // At '"': past a string of plain bytes only, `text` being it without the
  // quotes; at any other byte, stopped there.
  const char* plainString(const char* p, std::string_view& text) {
    if (*p != '"') return stop(p);
    const char* close = skipPlain(p + 1, end_);
    if (close >= end_) return stop(end_);
    if (*close != '"') return stop(p);
    text = std::string_view(p + 1, close - p - 1);
    return close + 1;
  }

  // Past the literal `w` at p, or null (stopping nowhere) when it is not
  // there.
  const char* word(const char* p, std::string_view w) const {
    if (static_cast<size_t>(end_ - p) < w.size() || std::memcmp(p, w.data(), w.size()) != 0) {
      return nullptr;
    }
    return p + w.size();
  }

  // The text from p ends within `n` bytes.
  bool endsWithin(const char* p, size_t n) const { return static_cast<size_t>(end_ - p) < n; }

  // Past a plain integer of at most 18 digits, so that it fits:
  // -?(0|[1-9][0-9]*) followed by something that cannot continue a number.
  const char* integer(const char* p, int64_t& n) {
    const char* const end = end_;
    const char* const start = p;
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    int64_t value = 0;
    while (p < end && isDigit(*p) && p - digits < 18) value = value * 10 + (*p++ - '0');
    if (p >= end) return stop(end);
    const size_t count = p - digits;
    if (count == 0 || (count > 1 && *digits == '0')) return stop(start);
    char after = *p;
    if (isDigit(after) || after == '.' || after == 'e' || after == 'E') return stop(start);
    n = negative ? -value : value;
    return p;
  }

  // Past the value of `field` at p (before the end), decoded as
  // applyRecordField would decode it; a `fresh` field is set for the first
  // time in this element.
  const char* value(const char* p, const RecordField& field, void* record, int depth, bool fresh) {
    const char* const end = end_;
    const char c = *p;
    void* target = field.target(record);
    const char* past = nullptr;
    if (c == 'n') {
      past = word(p, "null");
      if (past == nullptr) return stop(endsWithin(p, 4) ? end : p);
      // Null leaves a nested record as it was, which for a fresh one is
      // empty.
      if (field.type == FieldType::Record && fresh) {
        clearRecord(*field.nested, target);
      } else {
        applyNull(field.type, target);
      }
      return past;
    }
    switch (field.type) {
      case FieldType::Text:
      case FieldType::OptionalText: {
        std::string_view text;
        past = plainString(p, text);
        if (past == nullptr) return nullptr;
        setText(field.type, target, text);
        return past;
      }
      case FieldType::Integer:
      case FieldType::OptionalInteger: {
        int64_t n = 0;
        past = integer(p, n);
        if (past == nullptr) return nullptr;
        setValue(field.type, target, n);
        return past;
      }
      case FieldType::Boolean:
        if ((past = word(p, "true")) != nullptr) {
          *static_cast<bool*>(target) = true;
          return past;
        }
        if ((past = word(p, "false")) != nullptr) {
          *static_cast<bool*>(target) = false;
          return past;
        }
        return stop(endsWithin(p, 5) ? end : p);
      case FieldType::Timestamp:
      case FieldType::OptionalTimestamp: {
        std::string_view text;
        past = plainString(p, text);
        if (past == nullptr) return nullptr;
        auto t = base::parseRfc3339(text);
        if (!t) return stop(p);
        setValue(field.type, target, *t);
        return past;
      }
      case FieldType::Record:
        if (c != '{') return stop(p);
        return object(p, *field.nested, target, depth + 1, fresh);
    }
    return stop(p);
  }

  // The learned gaps of the objects that `fields` reads, or null when
  // they are not kept.
  PlainShape::Gap* gapsOf(const RecordFields& fields) {
    if (fields.fields().size() > PlainShape::fieldsPerObject) return nullptr;
    for (PlainShape::Kind& kind : shape_.kinds) {
      if (kind.fields == nullptr) kind.fields = &fields;
      if (kind.fields == &fields) return kind.gaps;
    }
    return nullptr;
  }

  // The steps read [from, to) as the gap before a field's value.
  static void learn(PlainShape::Gap& gap, const char* from, const char* to) {
    const auto size = static_cast<size_t>(to - from);
    if (size > PlainShape::gapBytes) return;
    gap.size = static_cast<uint32_t>(size);
    gap.mask = static_cast<uint32_t>((uint64_t{1} << size) - 1);
    std::memcpy(gap.bytes, from, size);
  }

  // Just after a value, at p: past `gap` when the text at p holds it, or
  // null. The steps would read the same bytes to the same place, given the
  // room they check the text for, which a whole gap and two bytes more
  // covers. Were white space to follow, the steps would pass it too; the
  // value's step gives up at it instead, and the general way decides.
  const char* pastGap(const char* p, const PlainShape::Gap& gap) const {
    if (gap.size == 0 || endsWithin(p, PlainShape::gapBytes + 2)) return nullptr;
    return sameBytes(p, gap) ? p + gap.size : nullptr;
  }

  // The text at p, which has gapBytes to read, starts with the gap.
  static bool sameBytes(const char* p, const PlainShape::Gap& gap) {
#if defined(__SSE2__)
    static_assert(PlainShape::gapBytes == 32);
    auto equal = [](const char* x, const char* y) {
      return static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)))));
    };
    const uint32_t same = equal(p, gap.bytes) | (equal(p + 16, gap.bytes + 16) << 16);
    return (same & gap.mask) == gap.mask;
#else
    return std::memcmp(p, gap.bytes, gap.size) == 0;
#endif
  }

  const char* end_;
  PlainShape& shape_;
  const char* stopped_ = nullptr;
};

}  // namespace

size_t readPlainRecord(std::string_view text, const RecordFields& fields, void* record,
                       size_t& stopped, PlainShape& shape) {
  PlainRecordReader reader(text.data() + text.size(), shape);
  const char* past = reader.object(text.data(), fields, record, 0, true);
  stopped = static_cast<size_t>((past != nullptr ? past : reader.stopped()) - text.data());
  return past != nullptr ? stopped : 0;
}

}  // namespace json::detail
