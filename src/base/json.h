#pragma once

// The JSON unit: a reader that keeps documents as they were written (member
// order, duplicate keys, number literals) in compact arena storage, helpers
// that decode a parsed value into plain records, and the few writers the
// program needs.
//
// Reading replaces invalid UTF-8 and lone surrogate escapes in strings with
// U+FFFD, one per bad byte; writing escapes "<", ">", "&", U+2028 and U+2029 and
// writes each invalid byte as \ufffd.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/arena.h"
#include "base/error.h"
#include "base/timestamp.h"

namespace json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(Kind kind);

struct Member;

// A JSON value as a view: its text and children live in the Document it was
// read from (or in whatever storage the maker's arguments view), so a Value
// must not outlive that storage. Copying a Value is cheap and copies no text.
class Value {
 public:
  Value() = default;  // null

  static Value boolean(bool b);
  // `literal` must follow the JSON number grammar; the reader guarantees it.
  static Value number(std::string_view literal);
  static Value string(std::string_view text);
  static Value array(std::span<const Value> items);
  static Value object(std::span<const Member> members);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Each accessor is meaningful only for its own kind and returns an empty
  // value for any other.
  bool asBool() const { return kind_ == Kind::Bool && size_ != 0; }
  std::string_view numberText() const { return viewIf(Kind::Number); }
  std::string_view text() const { return viewIf(Kind::String); }
  std::span<const Value> items() const;
  std::span<const Member> members() const;  // in document order, duplicates kept

  // The same document: kinds, texts, literals and children alike, wherever
  // each side's storage is.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Value(Kind kind, size_t size, const void* data) : kind_(kind), size_(size), data_(data) {}

  std::string_view viewIf(Kind kind) const {
    return kind_ == kind ? std::string_view(static_cast<const char*>(data_), size_) : "";
  }

  Kind kind_ = Kind::Null;
  size_t size_ = 0;  // bytes of text, number of children, or the boolean
  const void* data_ = nullptr;
};

struct Member {
  std::string_view key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

inline std::span<const Value> Value::items() const {
  if (kind_ != Kind::Array) return {};
  return {static_cast<const Value*>(data_), size_};
}

inline std::span<const Member> Value::members() const {
  if (kind_ != Kind::Object) return {};
  return {static_cast<const Member*>(data_), size_};
}

// A parsed document: its top-level value, owning the storage that it and
// every value inside it view. Moving a document keeps those views valid.
class Document : public Value {
 public:
  Document(Value root, base::Arena storage) : Value(root), storage_(std::move(storage)) {}

 private:
  base::Arena storage_;
};

// Nesting of arrays and objects beyond this depth is refused, so that hostile
// input cannot exhaust the stack.
inline constexpr int maxDepth = 512;

// ---- Reading ----

// Exactly one JSON value, with optional white space around it.
base::Result<Document> parse(std::string_view doc);

// The first JSON value of `doc` (leading white space allowed); whatever follows
// it is neither read nor examined.
base::Result<Document> parseFirst(std::string_view doc);

// As parseFirst, with the same errors and the same storage limit, except
// that string values (member keys aside) are checked but not decoded: the
// text() of each is what the document writes between its quotes, escapes
// and all, viewing `doc`, which must outlive the result. A long string is
// thus never copied; decodeRawString decodes it in pieces.
base::Result<Document> parseFirstRawStrings(std::string_view doc);

// Decodes such a raw string text as parse would, handing `piece` the
// decoded text in order, piece by piece. Fails only
// for text that parseFirstRawStrings would not have let through (with what
// was decoded before the fault already handed on).
base::Result<void> decodeRawString(std::string_view raw,
                                   const std::function<void(std::string_view)>& piece);

using ElementFunction = std::function<base::Result<void>(const Value&)>;

// Reads the first value of `doc` (as parseFirst does), which must be an array
// or null (no elements), and hands `each` its elements in order, one at a
// time as each is read: an element and everything in it are gone once `each`
// returns, so a long array is never held parsed whole. Strings and numbers
// view `doc`. A syntax error anywhere in the array is reported rather than a
// failure of `each`; after a failure `each` is not called again. Any other
// kind fails as decodeArray does.
base::Result<void> forEachElement(std::string_view doc, const ElementFunction& each);

// A document that must be an object (null: none) with a long text member,
// read as it arrives: feed() it each piece as it comes and finish() at its
// end. The text of each string member whose key goes to the field named
// `streamed` is decoded and handed to `piece` in pieces as it arrives, never
// held whole; a member going to `checked` must be a text too (or null) and
// is not kept; other members are checked and ignored. Keys go to the two
// fields as decodeObject matches them, and the outcome (failure and message
// alike, a syntax error anywhere winning over a wrong kind) is that of
// parseFirstRawStrings and then decodeObject with textWith fields of those
// names on the pieces joined, whatever their sizes; it is known only at
// finish().
//
// What reading as it arrives changes: text is handed on as it is decoded,
// so when a document turns out malformed, or over the storage budget, the
// text before that point has been handed on; and each string member of the
// streamed field is handed on in turn, where decodeObject would keep the
// last. After a member of the wrong kind, nothing more is handed on.
class TextMemberStream {
 public:
  using PieceFunction = std::function<void(std::string_view)>;

  // `streamed` and `checked` must outlive the stream (literals do).
  TextMemberStream(std::string_view streamed, std::string_view checked, PieceFunction piece);
  TextMemberStream(const TextMemberStream&) = delete;
  TextMemberStream& operator=(const TextMemberStream&) = delete;
  ~TextMemberStream();

  void feed(std::string_view piece);
  base::Result<void> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// ---- Decoding into records ----
//
// A record is decoded from an object by a list of fields. Members are applied
// in document order; each key goes to the field with exactly its name or,
// when none has it, to the field whose name matches it under simple case
// folding. Unknown keys are ignored; a key met twice is applied twice, so the
// last one wins. The first failing field fails the whole decode.
//
//   json::decodeObject(v, {json::text("url", r.URL), json::anyValue("site")});

// The field makers keep `name` and a reference to their target: both must
// outlive the decode (string literals and the record being filled do).
// `apply` gets the member's value and the field's own name (for messages);
// passing the name in keeps the makers' closures small enough for
// std::function to hold without allocating, once per field per record.
struct Field {
  std::string_view name;
  std::function<base::Result<void>(const Value&, std::string_view name)> apply;
};

// A null `v` decodes to nothing (the record stays as it is); any kind other
// than an object is an error.
base::Result<void> decodeObject(const Value& v, std::initializer_list<Field> fields);

// Calls `each` for every element in order; null is an empty array.
base::Result<void> decodeArray(const Value& v, const ElementFunction& each);

// Plain fields: a null value leaves the target as it is.
Field text(std::string_view name, std::string& target);
Field integer(std::string_view name, int64_t& target);
Field boolean(std::string_view name, bool& target);

// Optional fields: a null value makes the target absent.
Field optionalText(std::string_view name, std::optional<std::string>& target);
Field optionalInteger(std::string_view name, std::optional<int64_t>& target);

// A string handed to `use` (to parse a timestamp, say); null leaves the
// field alone, any other kind is an error. `use` takes a std::string_view.
template <class Use>
Field textWith(std::string_view name, Use use);

// Accepted in any form and ignored.
Field anyValue(std::string_view name);

// A nested record: `decode` gets the object as a const Value& (typically
// calling decodeObject on the same target, so repeated keys merge); null
// leaves it alone.
template <class Decode>
Field object(std::string_view name, Decode decode);

// A nested record that may be absent: null resets `target`; an object is
// decoded into the present record, made empty first if there was none.
template <class T>
Field optionalObject(std::string_view name, std::optional<T>& target,
                     base::Result<void> (*decode)(const Value&, T&));

// ---- Records described by tables ----
//
// A record type's fields as a table made once, for the lists that are
// decoded straight from their text (ArrayStream below) as well as from
// parsed values: both follow decodeObject's rules exactly, with the kinds
// and messages of the field makers above. Each field names a member of the
// record and is of that member's kind:
//
//   constexpr json::RecordField userFields[] = {
//       json::field<&User::ID>("id"), json::field<&User::Email>("email")};
//   constexpr json::RecordFields userRecord(userFields);

enum class FieldType : uint8_t {
  Text,               // std::string, as text()
  OptionalText,       // std::optional<std::string>, as optionalText()
  Integer,            // int64_t, as integer()
  OptionalInteger,    // std::optional<int64_t>, as optionalInteger()
  Boolean,            // bool, as boolean()
  Timestamp,          // base::Timestamp: an RFC 3339 text; null leaves it
  OptionalTimestamp,  // std::optional<base::Timestamp>: null makes it absent
  Record,             // a nested record, as object(): null leaves it, keys merge
};

class RecordFields;

struct RecordField {
  std::string_view name;
  FieldType type;
  void* (*target)(void* record);         // the member this field fills
  const RecordFields* nested = nullptr;  // the fields of a Record
};

class RecordFields {
 public:
  template <size_t N>
  constexpr explicit RecordFields(const RecordField (&fields)[N]) : fields_(fields, N) {}

  // The field for `key` as decodeObject finds it: exact names first,
  // looked for from `hint` on (the field after the previous key's, since
  // the service writes keys in the same order each time), then the first
  // name that matches under simple case folding. Null for none.
  const RecordField* find(std::string_view key, size_t& hint) const;

  std::span<const RecordField> fields() const { return fields_; }

 private:
  std::span<const RecordField> fields_;
};

template <class T>
struct MemberPointer;
template <class Owner, class Member>
struct MemberPointer<Member Owner::*> {
  using OwnerType = Owner;
  using MemberType = Member;
};

template <auto Member>
void* memberOf(void* record) {
  using Pointer = MemberPointer<decltype(Member)>;
  return &(static_cast<typename Pointer::OwnerType*>(record)->*Member);
}

template <class M>
constexpr FieldType fieldTypeOf() {
  if constexpr (std::is_same_v<M, std::string>)
    return FieldType::Text;
  else if constexpr (std::is_same_v<M, std::optional<std::string>>)
    return FieldType::OptionalText;
  else if constexpr (std::is_same_v<M, int64_t>)
    return FieldType::Integer;
  else if constexpr (std::is_same_v<M, std::optional<int64_t>>)
    return FieldType::OptionalInteger;
  else if constexpr (std::is_same_v<M, bool>)
    return FieldType::Boolean;
  else if constexpr (std::is_same_v<M, base::Timestamp>)
    return FieldType::Timestamp;
  else if constexpr (std::is_same_v<M, std::optional<base::Timestamp>>)
    return FieldType::OptionalTimestamp;
  else
    static_assert(sizeof(M) == 0, "no field type for this member");
}

// A plain field: its kind follows the member's type.
template <auto Member>
constexpr RecordField field(std::string_view name) {
  using M = typename MemberPointer<decltype(Member)>::MemberType;
  return {name, fieldTypeOf<M>(), &memberOf<Member>, nullptr};
}

// A nested record decoded by `nested` into the member.
template <auto Member>
constexpr RecordField field(std::string_view name, const RecordFields& nested) {
  return {name, FieldType::Record, &memberOf<Member>, &nested};
}

// Puts every field of `record` back to its default (strings keep their
// storage), as a record made afresh has them: decoding writes those fields
// only, so a record cleared between elements decodes as a new one would.
void clearRecord(const RecordFields& fields, void* record);

// Decodes `v` (an object, or null for nothing) into `record` by `fields`.
base::Result<void> decodeRecord(const Value& v, const RecordFields& fields, void* record);

template <class T>
base::Result<void> decodeRecord(const Value& v, const RecordFields& fields, T& record) {
  return decodeRecord(v, fields, static_cast<void*>(&record));
}

// How ArrayStream hands on a list of records: each element is decoded by
// `fields` into the record `record` gives, as into one made afresh (so one
// record may serve every element: its fields are overwritten or cleared,
// its strings keep their storage), then `each` gets the outcome of that
// decoding (and may look at the record); a failure it returns is a failure
// of the element.
struct RecordList {
  const RecordFields& fields;
  std::function<void*()> record;
  std::function<base::Result<void>(base::Result<void> decoded)> each;
};

// forEachElement for a document that arrives in pieces: feed() it each piece
// as it comes and finish() at its end. Every element is handed to `each` as
// soon as it is read, so only the element being read is held, never the
// document. The outcome (the elements handed on, the failure and its
// message) is that of forEachElement on the pieces joined, whatever their
// sizes; a failure is known only at finish().
class ArrayStream {
 public:
  explicit ArrayStream(ElementFunction each);
  // The elements decoded straight from the text into records: no element
  // is parsed into values, as forEachElement with decodeRecord would.
  explicit ArrayStream(RecordList records);
  ArrayStream(const ArrayStream&) = delete;
  ArrayStream& operator=(const ArrayStream&) = delete;
  ~ArrayStream();

  void feed(std::string_view piece);
  base::Result<void> finish();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "cannot decode <kind of v> into <what> \"<name>\"", for fields of other
// types built by callers.
base::Error typeError(const Value& v, std::string_view what, std::string_view name);

// ---- Writing ----

// How many bytes at the start of `text` appendString and appendInertString
// write as they are: printable ASCII but the quote, the backslash, "<", ">"
// and "&".
size_t plainPrefixLength(std::string_view text);

// Appends `text` as a quoted JSON string.
void appendString(std::string& out, std::string_view text);

// As appendString, and DEL and the C1 controls (U+0080 to U+009F) escaped as
// well, so that no control character of `text` stays raw: for output that a
// terminal may show.
void appendInertString(std::string& out, std::string_view text);

// The value without any white space; numbers keep their literal.
std::string writeCompact(const Value& v);

// {"a":"x","b":"y"}: keys in ascending byte order, no white space.
std::string writeCompactStringMap(const std::map<std::string, std::string>& map);

// ---- Template definitions ----

template <class Use>
Field textWith(std::string_view name, Use use) {
  return {name, [use](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) return {};
            if (v.kind() != Kind::String) return base::fail(typeError(v, "text field", name));
            return use(v.text());
          }};
}

template <class Decode>
Field object(std::string_view name, Decode decode) {
  return {name, [decode](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) return {};
            if (v.kind() != Kind::Object) return base::fail(typeError(v, "object field", name));
            return decode(v);
          }};
}

template <class T>
Field optionalObject(std::string_view name, std::optional<T>& target,
                     base::Result<void> (*decode)(const Value&, T&)) {
  return {name, [&target, decode](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) {
              target.reset();
              return {};
            }
            if (v.kind() != Kind::Object) return base::fail(typeError(v, "object field", name));
            if (!target) target.emplace();
            return decode(v, *target);
          }};
}

}  // namespace json
