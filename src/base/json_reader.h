#pragma once

// The JSON reader's machinery, shared by the files that read documents whole
// (json_read.cpp) and as they arrive (json_stream.cpp). Not for use outside
// the JSON unit.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/byte_scan.h"
#include "base/format.h"
#include "base/json.h"
#include "base/json_utf8.h"
#include "base/try.h"
#include "base/url_query.h"

namespace json::detail {

// Shared with the decoders of json_decode.cpp.
base::Result<int64_t> integerLiteral(std::string_view literal, std::string_view name);
base::Error notAnObject(Kind kind);

// A parsed value applied to the member `target` of a field of `type` named
// `name` (`nested` for a Record), as the field makers of json.h apply it:
// the one place that says what each kind takes and what null does.
base::Result<void> applyValue(const Value& v, FieldType type, std::string_view name, void* target,
                              const RecordFields* nested = nullptr);

inline base::Result<void> applyRecordField(const Value& v, const RecordField& field, void* record) {
  return applyValue(v, field.type, field.name, field.target(record), field.nested);
}

// ---- Setting a member of a record field, whichever way it was read ----

inline bool isOptional(FieldType type) {
  return type == FieldType::OptionalText || type == FieldType::OptionalInteger ||
         type == FieldType::OptionalTimestamp;
}

// `text` into `s`, which keeps its storage. A list decodes into one record
// again and again, and most of its texts have the length they had in the
// element before: those are copied over in place.
inline void assignText(std::string& s, std::string_view text) {
  if (s.size() == text.size()) {
    if (!text.empty()) std::memcpy(s.data(), text.data(), text.size());
    return;
  }
  s.assign(text);
}

// A text into the member of a Text or OptionalText field.
inline void setText(FieldType type, void* target, std::string_view text) {
  if (type == FieldType::Text) {
    assignText(*static_cast<std::string*>(target), text);
    return;
  }
  auto& optional = *static_cast<std::optional<std::string>*>(target);
  if (!optional) optional.emplace();
  assignText(*optional, text);
}

// A value into the member of a plain or optional field of T's kind.
template <class T>
void setValue(FieldType type, void* target, T value) {
  if (isOptional(type)) {
    *static_cast<std::optional<T>*>(target) = std::move(value);
  } else {
    *static_cast<T*>(target) = std::move(value);
  }
}

// What null does to a member: an optional one becomes absent, any other is
// left as it is.
inline void applyNull(FieldType type, void* target) {
  switch (type) {
    case FieldType::OptionalText:
      static_cast<std::optional<std::string>*>(target)->reset();
      break;
    case FieldType::OptionalInteger:
      static_cast<std::optional<int64_t>*>(target)->reset();
      break;
    case FieldType::OptionalTimestamp:
      static_cast<std::optional<base::Timestamp>*>(target)->reset();
      break;
    default:
      break;
  }
}

// These fields of `record` back to their defaults, as clearRecord puts all.
void clearFields(std::span<const RecordField> fields, void* record);

// The object at the start of `text` (its '{') decoded into `record` by
// `fields` the quick way (json_plain_record.cpp), every field it does not
// set put back to its default: the bytes read, past its '}', or 0 when it is
// not of the plain kind that way takes, in which case the record holds
// whatever was set until then. `stopped` is where it read to, or where it
// gave up: the end of the text when more text might have let it go on.
//
// `shape` is what earlier elements of the same list taught the quick way:
// for each field of an object after its first, the bytes between the value
// before it and its own value (", ", the quoted key, ": "), as the last
// element whose fields were read step by step wrote them. An element
// written the same way is read past them with one comparison. Those bytes
// alone decide what the steps make of them, so this changes no outcome.
struct PlainShape {
  // Gaps longer than this, objects of more fields than `fieldsPerObject`
  // and the objects of field lists past the first `kindCount` are read
  // step by step every time.
  static constexpr size_t gapBytes = 32;
  static constexpr size_t fieldsPerObject = 24;
  static constexpr size_t kindCount = 4;
  struct Gap {
    uint32_t size = 0;  // 0 for none learned
    uint32_t mask = 0;  // the low `size` bits set
    char bytes[gapBytes] = {};
  };
  struct Kind {
    const RecordFields* fields = nullptr;  // null for a kind not yet met
    Gap gaps[fieldsPerObject];             // the gap before each field's value
  };
  Kind kinds[kindCount];
};
size_t readPlainRecord(std::string_view text, const RecordFields& fields, void* record,
                       size_t& stopped, PlainShape& shape);

// How far past a byte the reader may look before deciding about it: when
// text arrives in pieces, an attempt that stopped this close to the end of
// the text held is not trusted, and is made again once more text is there.
inline constexpr size_t lookahead = 8;

// A byte as it appears in error messages: 'x', '\n', '\x01', '\xff'.
inline std::string quoteChar(char c) {
  auto b = static_cast<unsigned char>(c);
  switch (c) {
    case '\'':
      return "'\\''";
    case '\a':
      return "'\\a'";
    case '\b':
      return "'\\b'";
    case '\f':
      return "'\\f'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case '\v':
      return "'\\v'";
    default:
      break;
  }
  if (b >= 0x20 && b < 0x7F) return std::string("'") + c + "'";
  return base::format("'\\x%02x'", b);
}

// Bytes that a string may hold as they are: printable ASCII and DEL, except
// the quote and the backslash. Other bytes need a closer look.
constexpr std::array<bool, 256> plainStringBytes = [] {
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x80; ++b) t[b] = true;
  t['"'] = false;
  t['\\'] = false;
  return t;
}();

#if defined(__SSE2__)
// Marks, one bit a byte, the bytes of `bytes` that plainStringBytes calls
// not plain: controls, the quote, the backslash, and 0x80 and above (which,
// as signed bytes, are below 0x20 too).
inline unsigned plainStringStops(__m128i bytes) {
  __m128i stops = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                               _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                            _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}
#endif

// The value of each hexadecimal digit; -1 for any other byte.
constexpr std::array<int8_t, 256> hexDigits = [] {
  std::array<int8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = static_cast<int8_t>(base::hexValue(static_cast<char>(b)));
  return t;
}();

inline int hexDigit(char c) { return hexDigits[static_cast<unsigned char>(c)]; }

// What hex4 returns for digits that are not.
constexpr char32_t badUnit = 0xFFFFFFFF;

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline base::Error unexpectedEnd() { return base::Error("unexpected end of JSON input"); }

inline base::Error invalidChar(char c, std::string_view context) {
  return base::Error("invalid character " + quoteChar(c) + " " + std::string(context));
}

// Whether the text from p (before `end`) starts with `name` in quotes. A
// field name holds no quote, backslash or control byte, so such text is the
// key `name` itself. Names are short: two overlapping words of the size that
// fits compare 2 to 16 bytes without a call.
inline bool startsWithQuotedName(const char* p, const char* end, std::string_view name) {
  const size_t n = name.size();
  if (static_cast<size_t>(end - p) < n + 2 || p[0] != '"' || p[n + 1] != '"') return false;
  const char* a = p + 1;
  const char* b = name.data();
  auto same = [a, b, n]<class Word>(Word) {
    Word x, y, xEnd, yEnd;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(&xEnd, a + n - sizeof xEnd, sizeof xEnd);
    std::memcpy(&yEnd, b + n - sizeof yEnd, sizeof yEnd);
    return x == y && xEnd == yEnd;
  };
  if (n >= 8 && n <= 16) return same(uint64_t{});
  if (n >= 4 && n < 8) return same(uint32_t{});
  if (n >= 2 && n < 4) return same(uint16_t{});
  return std::memcmp(a, b, n) == 0;
}

// The low surrogate of a "\uDC00".."\uDFFF" escape at p (before `end`), or 0.
inline char32_t lowSurrogateAt(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return 0;
  char32_t unit = 0;
  for (int k = 2; k < 6; ++k) {
    int h = hexDigit(p[k]);
    if (h < 0) return 0;
    unit = unit * 16 + static_cast<char32_t>(h);
  }
  return unit >= 0xDC00 && unit < 0xE000 ? unit : 0;
}

// Where the reader keeps the texts of strings and numbers.
enum class Texts {
  Copied,  // in the arena, decoded
  Viewed,  // texts that the document holds as they are view it; the caller keeps it alive
  // As Copied, except that string values (not keys) view the document
  // undecoded, and are charged as if they were copied decoded, so that the
  // same documents stay within the storage budget.
  RawStrings,
};

// A sink for decoded string text that only counts it.
struct DecodedLength {
  size_t bytes = 0;
  void append(std::string_view text) { bytes += text.size(); }
};

// A sink that hands decoded text on in pieces: short runs are gathered, long
// ones (views of the document) go on as they are.
class PieceSink {
 public:
  explicit PieceSink(const std::function<void(std::string_view)>& piece) : piece_(piece) {}

  void append(std::string_view text) {
    if (text.size() >= gatheredBytes) {
      flush();
      piece_(text);
      return;
    }
    gathered_.append(text);
    if (gathered_.size() >= gatheredBytes) flush();
  }

  void flush() {
    if (gathered_.empty()) return;
    piece_(gathered_);
    gathered_.clear();
  }

 private:
  static constexpr size_t gatheredBytes = 64 << 10;
  const std::function<void(std::string_view)>& piece_;
  std::string gathered_;
};

// A sink that keeps the text whole.
struct WholeText {
  std::string& text;
  void append(std::string_view more) { text.append(more); }
};

// Recursive descent over one document; pos_ is where reading goes on. Text
// and children are stored in arena_: the children of an array or object are
// gathered on a stack shared by all levels and copied out in one piece when
// the container closes, so each container costs one allocation of exactly
// its size.
class Reader {
 public:
  Reader(std::string_view doc, Texts texts)
      : doc_(doc), budget_(budgetFor(doc.size())), texts_(texts) {}

  base::Arena takeStorage() { return std::move(arena_); }

  // Reads `doc` from its start, inside an array that a longer document of
  // `documentBytes` bytes so far opened: the stacks' storage is kept, so
  // that reading a long array piece by piece grows them once.
  void restartInArray(std::string_view doc, size_t documentBytes) {
    doc_ = doc;
    pos_ = 0;
    depth_ = 1;
    budget_ = budgetFor(documentBytes);
  }

  // Where reading stopped: past what was read, or at the fault.
  size_t position() const { return pos_; }

  base::Result<Value> value() {
    skipSpace();
    if (atEnd()) return base::fail(unexpectedEnd());
    switch (doc_[pos_]) {
      case '{':
        return objectValue();
      case '[':
        return arrayValue();
      case '"': {
        PLOVEX_TRY_ASSIGN(auto s, texts_ == Texts::RawStrings ? rawStringText() : stringText());
        return Value::string(s);
      }
      case 't':
        return literal("true", Value::boolean(true));
      case 'f':
        return literal("false", Value::boolean(false));
      case 'n':
        return literal("null", Value());
      default:
        if (doc_[pos_] == '-' || isDigit(doc_[pos_])) return numberValue();
        return base::fail(invalidChar(doc_[pos_], "looking for beginning of value"));
    }
  }

  // The first value of the document as a stream of array elements: each is
  // read into storage that the next one reuses, then handed to `each`. A
  // syntax error anywhere in the array wins over a failure of `each`, so
  // after such a failure the rest is still read, though not handed on.
  base::Result<void> elements(const ElementFunction& each) {
    skipSpace();
    if (atEnd() || peek() != '[') {
      PLOVEX_TRY_ASSIGN(auto v, value());
      return decodeArray(v, each);
    }
    ++depth_;
    ++pos_;  // '['
    skipSpace();
    if (!atEnd() && peek() == ']') return {};
    base::Result<void> outcome;
    for (;;) {
      Value item;
      PLOVEX_TRY(element(false, item));
      if (outcome) outcome = each(item);
      PLOVEX_TRY_ASSIGN(bool last, elementEnd());
      if (last) break;
    }
    return outcome;
  }

  // At the start of an element (right after the array's '[' when `first`,
  // else after a ','): white space and the element, as elements() reads
  // them. False, with `item` left empty, when `first` and the array is
  // empty (its ']' is read too).
  base::Result<bool> element(bool first, Value& item) {
    if (emptyArrayEnds(first)) return false;
    startElement();
    PLOVEX_TRY_ASSIGN(item, value());
    return true;
  }

  // Right after the array's '[' (`first`): white space and the ']' of an
  // empty array, read past; true then.
  bool emptyArrayEnds(bool first) {
    if (!first) return false;
    skipSpace();
    if (atEnd() || peek() != ']') return false;
    ++pos_;
    return true;
  }

  // After an element: white space and the ',' or ']' that follows it; true
  // for the ']'.
  base::Result<bool> elementEnd() { return itemEnd(']', "after array element"); }

  // As element(), with the element decoded into `record` by `fields`
  // straight from the text, as decodeRecord would decode its value into a
  // record made afresh (what `record` held before does not matter);
  // `textMayGrow` when more of the text may come (see lookahead). A
  // failure to decode is kept for takeDecodeFailure() and the element is
  // read through, so that a syntax error in it wins, as when an element is
  // parsed before it is decoded.
  base::Result<bool> recordElement(bool first, const RecordFields& fields, void* record,
                                   bool textMayGrow = false) {
    if (emptyArrayEnds(first)) return false;
    startElement();
    decodeFailure_.reset();
    skipSpace();
    if (!atEnd() && peek() == '{') {
      // Most elements take the quick way. One that does not is read from its
      // start again the general way, into the record cleared.
      size_t stopped = 0;
      if (shape_ == nullptr) shape_ = std::make_unique<PlainShape>();
      if (size_t read = readPlainRecord(doc_.substr(pos_), fields, record, stopped, *shape_);
          read != 0) {
        pos_ += read;
        return true;
      }
      // Cut off by the end of text that will grow: this attempt will not be
      // trusted whatever the general way makes of it, so it is not made.
      if (textMayGrow && doc_.size() - pos_ - stopped < lookahead) {
        pos_ = doc_.size();
        return base::fail(unexpectedEnd());
      }
      clearRecord(fields, record);
      PLOVEX_TRY(recordObject(fields, record));
      return true;
    }
    clearRecord(fields, record);
    PLOVEX_TRY_ASSIGN(auto v, value());
    noteDecode(decodeRecord(v, fields, record));
    return true;
  }

  // The first failure to decode of the latest record element.
  std::optional<base::Error> takeDecodeFailure() { return std::exchange(decodeFailure_, {}); }

  // The whole document as the text of a string without its quotes.
  template <class Out>
  base::Result<void> decodeRawText(Out& out) {
    return decodeString(out, false);
  }

  // ---- A top-level object read one member at a time ----
  // TextMemberStream (json_text_stream.cpp) reads the object's keys, its
  // punctuation and its string values itself and other member values with
  // these, which charge everything as a reader of the whole document (with
  // Texts::RawStrings) would, the members' stack included: so the same
  // documents exceed the same budget. That budget depends on the length of
  // the whole document, which is known only at its end; until then the
  // budget is the largest any document has.

  // Before the object's first member.
  void startObjectMembers() { budget_ = maxStorage; }

  // Reads a member's value from the start of `doc`: the previous value's
  // storage goes, what it was charged stays.
  base::Result<Value> memberValue(std::string_view doc) {
    arena_ = base::Arena();
    doc_ = doc;
    pos_ = 0;
    depth_ = 1;
    return value();
  }

  // Charges a key or a string value of `bytes` decoded bytes, read by the
  // caller; false once over the budget.
  bool chargeDecoded(size_t bytes) { return charge(bytes); }

  // Charges keeping a member once its value is read, and at the object's
  // end the members kept; false once over the budget.
  bool addMember() {
    if (!roomForOneMore(members_)) return false;
    members_.emplace_back();
    return true;
  }
  bool endMembers() { return charge(members_.size() * sizeof(Member)); }

  // Whether everything charged fits the budget of a document of
  // `documentBytes` bytes; if not, the error that reading it whole gives.
  base::Result<void> withinBudgetOf(size_t documentBytes) {
    budget_ = budgetFor(documentBytes);
    if (held_ > budget_) return base::fail(tooLarge());
    return {};
  }

  void skipSpace() {
    // White space is at most ' ': one comparison for the usual byte.
    while (!atEnd() && static_cast<unsigned char>(doc_[pos_]) <= ' ' && isSpace(doc_[pos_])) ++pos_;
  }

  bool atEnd() const { return pos_ >= doc_.size(); }
  char peek() const { return doc_[pos_]; }

 private:
  // After an element or a member: white space and the ',' or the `close`
  // that follows it, any other byte being a fault `after` names; true for
  // `close`.
  base::Result<bool> itemEnd(char close, std::string_view after) {
    skipSpace();
    if (atEnd()) return base::fail(unexpectedEnd());
    char c = doc_[pos_++];
    if (c == close) return true;
    if (c != ',') return base::fail(invalidChar(c, after));
    return false;
  }

  // At a container's opening '[' or '{', one level deeper: past it and the
  // white space after it; true when `close` follows at once, the empty
  // container read through and the level left again.
  base::Result<bool> openContainer(char close) {
    if (++depth_ > maxDepth) return base::fail(tooDeep());
    ++pos_;
    skipSpace();
    if (atEnd() || peek() != close) return false;
    ++pos_;
    --depth_;
    return true;
  }

  base::Result<Value> arrayValue() {
    PLOVEX_TRY_ASSIGN(bool empty, openContainer(']'));
    if (empty) return Value::array({});
    size_t first = items_.size();
    for (;;) {
      PLOVEX_TRY_ASSIGN(auto item, value());
      if (!roomForOneMore(items_)) return base::fail(tooLarge());
      items_.push_back(item);
      PLOVEX_TRY_ASSIGN(bool last, elementEnd());
      if (last) break;
    }
    --depth_;
    auto kept = std::span<const Value>(items_).subspan(first);
    if (!charge(kept.size_bytes())) return base::fail(tooLarge());
    auto items = arena_.copy(kept);
    items_.resize(first);
    return Value::array(items);
  }

  // Inside an object, before a key: white space and the key's opening
  // quote, which is left to be read.
  base::Result<void> keyAhead() {
    skipSpace();
    if (atEnd()) return base::fail(unexpectedEnd());
    if (peek() != '"') {
      return base::fail(invalidChar(peek(), "looking for beginning of object key string"));
    }
    return {};
  }

  // After a key: white space and the ':'.
  base::Result<void> colonAfterKey() {
    skipSpace();
    if (atEnd()) return base::fail(unexpectedEnd());
    if (peek() != ':') return base::fail(invalidChar(peek(), "after object key"));
    ++pos_;
    return {};
  }

  // After a member's value: white space and the ',' or '}' that follows
  // it; true for the '}'.
  base::Result<bool> memberEnd() { return itemEnd('}', "after object key:value pair"); }

  base::Result<Value> objectValue() {
    PLOVEX_TRY_ASSIGN(bool empty, openContainer('}'));
    if (empty) return Value::object({});
    size_t first = members_.size();
    for (;;) {
      PLOVEX_TRY(keyAhead());
      PLOVEX_TRY_ASSIGN(auto key, stringText());
      PLOVEX_TRY(colonAfterKey());
      PLOVEX_TRY_ASSIGN(auto member, value());
      if (!roomForOneMore(members_)) return base::fail(tooLarge());
      members_.push_back(Member{key, member});
      PLOVEX_TRY_ASSIGN(bool last, memberEnd());
      if (last) break;
    }
    --depth_;
    auto kept = std::span<const Member>(members_).subspan(first);
    if (!charge(kept.size_bytes())) return base::fail(tooLarge());
    auto members = arena_.copy(kept);
    members_.resize(first);
    return Value::object(members);
  }

  // At '{': the object's members read as objectValue reads them, each
  // known one decoded into its field of `record`, the others read and
  // passed over.
  base::Result<void> recordObject(const RecordFields& fields, void* record) {
    PLOVEX_TRY_ASSIGN(bool empty, openContainer('}'));
    if (empty) return {};
    size_t hint = 0;
    for (;;) {
      PLOVEX_TRY(keyAhead());
      const RecordField* field = expectedKey(fields, hint);
      if (field == nullptr) {
        PLOVEX_TRY_ASSIGN(auto key, stringText());
        field = fields.find(key, hint);
      }
      PLOVEX_TRY(colonAfterKey());
      if (field != nullptr) {
        PLOVEX_TRY(recordField(*field, record));
      } else {
        PLOVEX_TRY(value());
      }
      PLOVEX_TRY_ASSIGN(bool last, memberEnd());
      if (last) break;
    }
    --depth_;
    return {};
  }

  // At a key's opening quote: the field the service writes next (the one
  // after the previous key's), when the text is exactly its name in quotes,
  // read past; else null, with nothing read. That is the field
  // RecordFields::find would give.
  const RecordField* expectedKey(const RecordFields& fields, size_t& hint) {
    std::span<const RecordField> all = fields.fields();
    if (hint >= all.size()) return nullptr;
    const RecordField& field = all[hint];
    if (!startsWithQuotedName(doc_.data() + pos_, doc_.data() + doc_.size(), field.name)) {
      return nullptr;
    }
    pos_ += field.name.size() + 2;
    hint = hint + 1 < all.size() ? hint + 1 : 0;
    return &field;
  }

  // The value of a known member: the usual kind for the field is decoded
  // where it stands; anything else (null, another kind) is read as a value
  // and applied as decodeRecord applies it, messages and all.
  base::Result<void> recordField(const RecordField& field, void* record) {
    skipSpace();
    if (atEnd()) return base::fail(unexpectedEnd());
    const char c = peek();
    void* target = field.target(record);
    switch (field.type) {
      case FieldType::Text:
        if (c == '"') return stringInto(*static_cast<std::string*>(target));
        break;
      case FieldType::OptionalText:
        if (c == '"') {
          auto& text = *static_cast<std::optional<std::string>*>(target);
          if (!text) text.emplace();
          return stringInto(*text);
        }
        break;
      case FieldType::Integer:
      case FieldType::OptionalInteger:
        if (c == '-' || isDigit(c)) {
          PLOVEX_TRY_ASSIGN(auto number, numberValue());
          auto n = integerLiteral(number.numberText(), field.name);
          if (n) setValue(field.type, target, *n);
          noteDecode(std::move(n));
          return {};
        }
        break;
      case FieldType::Timestamp:
      case FieldType::OptionalTimestamp:
        if (c == '"') {
          PLOVEX_TRY_ASSIGN(auto text, stringText());
          auto t = base::parseRfc3339(text);
          if (t) setValue(field.type, target, *t);
          noteDecode(std::move(t));
          return {};
        }
        break;
      case FieldType::Record:
        if (c == '{') return recordObject(*field.nested, target);
        break;
      case FieldType::Boolean:
        break;
    }
    PLOVEX_TRY_ASSIGN(auto v, value());
    noteDecode(applyRecordField(v, field, record));
    return {};
  }

  template <class T>
  void noteDecode(base::Result<T> decoded) {
    if (!decoded && !decodeFailure_) decodeFailure_ = std::move(decoded.error());
  }

  // At the opening quote: the string decoded into `target`, as stringText
  // decodes it.
  base::Result<void> stringInto(std::string& target) {
    ++pos_;  // '"'
    size_t start = pos_;
    skipPlainText();
    if (!atEnd() && peek() == '"') {
      target.assign(doc_.data() + start, pos_ - start);
      ++pos_;
      return {};
    }
    target.assign(doc_.data() + start, pos_ - start);
    WholeText whole{target};
    return decodeString(whole, true);
  }

  // At the opening quote. A string without escapes or invalid bytes (the
  // usual case) is copied to the arena in one piece; any other is built in
  // scratch_ first. Invalid UTF-8 bytes become one U+FFFD each.
  base::Result<std::string_view> stringText() {
    ++pos_;  // '"'
    size_t start = pos_;
    skipPlainText();
    if (!atEnd() && peek() == '"') {
      ++pos_;
      return keepSpan(start, pos_ - 1);
    }
    scratch_.assign(doc_.substr(start, pos_ - start));
    WholeText whole{scratch_};
    PLOVEX_TRY(decodeString(whole, true));
    return keep(scratch_);
  }

  // At the opening quote: the string checked as stringText reads it and
  // charged as it would copy it, but kept as the document writes it.
  base::Result<std::string_view> rawStringText() {
    size_t start = ++pos_;  // '"'
    DecodedLength length;
    PLOVEX_TRY(decodeString(length, true));
    if (!charge(length.bytes)) return base::fail(tooLarge());
    return doc_.substr(start, pos_ - 1 - start);
  }

  // Decodes string text from pos_ into `out`: up to and past the closing
  // quote when `quoted`, else to the end of the document (a string's text
  // without its quotes).
  template <class Out>
  base::Result<void> decodeString(Out& out, bool quoted) {
    for (;;) {
      size_t run = pos_;
      skipPlainText();
      if (pos_ != run) out.append(doc_.substr(run, pos_ - run));
      if (atEnd()) {
        if (quoted) return base::fail(unexpectedEnd());
        return {};
      }
      char c = doc_[pos_];
      if (c == '"') {
        if (!quoted) return base::fail(invalidChar(c, "in string literal"));
        ++pos_;
        return {};
      }
      if (c == '\\') {
        std::string_view escaped = escape();
        if (escaped.empty()) return base::fail(std::move(*failure_));
        out.append(escaped);
      } else if (static_cast<unsigned char>(c) < 0x20) {
        return base::fail(invalidChar(c, "in string literal"));
      } else {
        out.append(replacementUtf8);
        ++pos_;
      }
    }
  }

  // Past bytes a string holds as they are: plain ASCII and well-formed UTF-8.
  void skipPlainText() {
    while (pos_ < doc_.size()) {
      if (doc_.size() - pos_ >= 8) {
        using namespace base::words;
        uint64_t word = load(doc_.data() + pos_);
        uint64_t stops =
            hasBelow(word, 0x20) | hasHigh(word) | hasByte(word, '"') | hasByte(word, '\\');
        if (stops == 0) {
          pos_ += 8;
          continue;
        }
        pos_ += firstMarked(stops);
      }
      auto b = static_cast<unsigned char>(doc_[pos_]);
      if (plainStringBytes[b]) {
        ++pos_;
      } else if (b >= 0x80) {
        size_t n = multiByteLength(doc_, pos_);
        if (n == 0) return;
        pos_ += n;
      } else {
        return;
      }
    }
  }

  // At a backslash inside a string: the text it stands for, which is never
  // empty; an empty view when the escape is malformed, with failure_ set.
  std::string_view escape() {
    ++pos_;
    if (atEnd()) return failWith(unexpectedEnd());
    char c = doc_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return doc_.substr(pos_ - 1, 1);
      case 'b':
        return "\b";
      case 'f':
        return "\f";
      case 'n':
        return "\n";
      case 'r':
        return "\r";
      case 't':
        return "\t";
      case 'u':
        break;
      default:
        return failWith(invalidChar(c, "in string escape code"));
    }
    char32_t c1 = hex4();
    if (c1 == badUnit) return {};
    if (c1 >= 0xD800 && c1 < 0xDC00) {
      // A high surrogate joins a following low surrogate escape; otherwise
      // it stands alone and that escape is read on its own.
      char32_t c2 = lowSurrogateAhead();
      if (c2 == 0) return replacementUtf8;
      pos_ += 6;
      c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
    } else if (c1 >= 0xDC00 && c1 < 0xE000) {
      return replacementUtf8;
    }
    return std::string_view(escaped_, base::encodeUtf8(c1, escaped_));
  }

  std::string_view failWith(base::Error error) {
    failure_ = std::move(error);
    return {};
  }

  // The code unit of the four hexadecimal digits at pos_, past them; badUnit
  // with failure_ set when they are not four such digits.
  char32_t hex4() {
    if (doc_.size() - pos_ >= 4) {
      int d0 = hexDigit(doc_[pos_]), d1 = hexDigit(doc_[pos_ + 1]);
      int d2 = hexDigit(doc_[pos_ + 2]), d3 = hexDigit(doc_[pos_ + 3]);
      if ((d0 | d1 | d2 | d3) >= 0) {
        pos_ += 4;
        return static_cast<char32_t>(d0 << 12 | d1 << 8 | d2 << 4 | d3);
      }
    }
    // Not four digits: the first byte that is not one is named.
    for (int k = 0; k < 4; ++k) {
      if (atEnd()) {
        failWith(unexpectedEnd());
        return badUnit;
      }
      if (hexDigit(doc_[pos_]) < 0) {
        failWith(invalidChar(doc_[pos_], "in \\u hexadecimal character escape"));
        return badUnit;
      }
      ++pos_;
    }
    return badUnit;  // not reached: four digits take the way above
  }

  // The low surrogate of a "\uDC00".."\uDFFF" escape right at pos_, or 0.
  char32_t lowSurrogateAhead() const {
    return lowSurrogateAt(doc_.data() + pos_, doc_.data() + doc_.size());
  }

  base::Result<Value> numberValue() {
    size_t start = pos_;
    if (peek() == '-') ++pos_;
    if (atEnd()) return base::fail(unexpectedEnd());
    if (peek() == '0') {
      ++pos_;
    } else if (isDigit(peek())) {
      skipDigits();
    } else {
      return base::fail(invalidChar(peek(), "in numeric literal"));
    }
    if (!atEnd() && peek() == '.') {
      ++pos_;
      if (atEnd()) return base::fail(unexpectedEnd());
      if (!isDigit(peek())) {
        return base::fail(invalidChar(peek(), "after decimal point in numeric literal"));
      }
      skipDigits();
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++pos_;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
      if (atEnd()) return base::fail(unexpectedEnd());
      if (!isDigit(peek())) {
        return base::fail(invalidChar(peek(), "in exponent of numeric literal"));
      }
      skipDigits();
    }
    PLOVEX_TRY_ASSIGN(auto literal, keepSpan(start, pos_));
    return Value::number(literal);
  }

  void skipDigits() {
    while (!atEnd() && isDigit(peek())) ++pos_;
  }

  // At the first letter of `word`, which the caller has matched.
  base::Result<Value> literal(std::string_view word, Value v) {
    for (size_t k = 1; k < word.size(); ++k) {
      if (pos_ + k >= doc_.size()) return base::fail(unexpectedEnd());
      char c = doc_[pos_ + k];
      if (c != word[k]) {
        return base::fail(invalidChar(
            c, "in literal " + std::string(word) + " (expecting " + quoteChar(word[k]) + ")"));
      }
    }
    pos_ += word.size();
    return v;
  }

  // Drops the storage of the element before: only the stacks stay charged.
  void startElement() {
    arena_ = base::Arena();
    held_ = items_.capacity() * sizeof(Value) + members_.capacity() * sizeof(Member);
  }

  // Counts `bytes` more of storage against the budget; false once over it.
  bool charge(size_t bytes) {
    held_ += bytes;
    return held_ <= budget_;
  }

  // The document's bytes from `start` to `end` as they are.
  base::Result<std::string_view> keepSpan(size_t start, size_t end) {
    std::string_view text = doc_.substr(start, end - start);
    if (texts_ == Texts::Viewed) return text;
    return keep(text);
  }

  // Text kept in the arena, counted against the budget.
  base::Result<std::string_view> keep(std::string_view text) {
    if (!charge(text.size())) return base::fail(tooLarge());
    return arena_.copy(text);
  }

  // Grows a stack of children by doubling, as the vector would, but only
  // while the budget allows.
  template <class T>
  bool roomForOneMore(std::vector<T>& stack) {
    if (stack.size() < stack.capacity()) return true;
    size_t grown = std::max<size_t>(64, stack.capacity() * 2);
    if (!charge((grown - stack.capacity()) * sizeof(T))) return false;
    stack.reserve(grown);
    return true;
  }

  base::Error tooLarge() const {
    return base::Error(
        base::format("JSON document needs more than %zu bytes of memory to read", budget_));
  }

  base::Error tooDeep() const {
    return base::Error(base::format("JSON nested deeper than %d levels", maxDepth));
  }

  // A document may take this much storage for its values, its members and
  // its copied text: a few times its own size, never more than 64 MiB.
  // Small values in a long array would otherwise cost a dozen times the
  // text, so a hostile reply could exhaust memory while the client reads it.
  static size_t budgetFor(size_t documentBytes) {
    return std::min(maxStorage, storagePerByte * documentBytes + baseStorage);
  }

  static constexpr size_t storagePerByte = 4;
  static constexpr size_t baseStorage = 1 << 20;
  static constexpr size_t maxStorage = 64 << 20;

  std::string_view doc_;
  size_t budget_;
  size_t held_ = 0;
  size_t pos_ = 0;
  int depth_ = 0;
  Texts texts_;
  base::Arena arena_;
  std::vector<Value> items_;                  // children of the arrays being read
  std::vector<Member> members_;               // members of the objects being read
  std::string scratch_;                       // a string with escapes, as it is decoded
  char escaped_[4];                           // what the latest escape of a code point stands for
  std::optional<base::Error> failure_;        // why the latest escape is malformed
  std::optional<base::Error> decodeFailure_;  // the first of the record element being read
  std::unique_ptr<PlainShape> shape_;         // what a list's elements look like, once one is read
};

}  // namespace json::detail
