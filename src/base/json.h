#pragma once

// The JSON unit: a reader that keeps documents as they were written (member
// order, duplicate keys, number literals), helpers that decode a parsed value
// into plain records, and the few writers the program needs.
//
// Reading replaces invalid UTF-8 and lone surrogate escapes in strings with
// U+FFFD, one per bad byte; writing escapes "<", ">", "&", U+2028 and U+2029 and
// writes each invalid byte as \ufffd.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// "null", "boolean", "number", "string", "array" or "object".
std::string_view kindName(Kind kind);

struct Member;

class Value {
 public:
  Value() = default;  // null

  static Value boolean(bool b);
  // `literal` must follow the JSON number grammar; the parser guarantees it.
  static Value number(std::string literal);
  static Value string(std::string text);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Each accessor is meaningful only for its own kind and returns an empty
  // value for any other.
  bool asBool() const { return bool_; }
  const std::string& numberText() const { return text_; }
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  std::string text_;  // the string's text, or the number's literal
  std::vector<Value> items_;
  std::vector<Member> members_;  // in document order, duplicates kept
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

// Nesting of arrays and objects beyond this depth is refused, so that hostile
// input cannot exhaust the stack.
inline constexpr int maxDepth = 512;

// ---- Reading ----

// Exactly one JSON value, with optional white space around it.
base::Result<Value> parse(std::string_view doc);

// The first JSON value of `doc` (leading white space allowed); whatever follows
// it is neither read nor examined.
base::Result<Value> parseFirst(std::string_view doc);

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
struct Field {
  std::string_view name;
  std::function<base::Result<void>(const Value&)> apply;
};

// A null `v` decodes to nothing (the record stays as it is); any kind other
// than an object is an error.
base::Result<void> decodeObject(const Value& v, std::initializer_list<Field> fields);

// Calls `each` for every element in order; null is an empty array.
base::Result<void> decodeArray(const Value& v,
                               const std::function<base::Result<void>(const Value&)>& each);

// Plain fields: a null value leaves the target as it is.
Field text(std::string_view name, std::string& target);
Field integer(std::string_view name, int64_t& target);
Field boolean(std::string_view name, bool& target);

// Optional fields: a null value makes the target absent.
Field optionalText(std::string_view name, std::optional<std::string>& target);
Field optionalInteger(std::string_view name, std::optional<int64_t>& target);

// A string handed to `use` (to parse a timestamp, say); null leaves the
// field alone, any other kind is an error.
Field textWith(std::string_view name, std::function<base::Result<void>(const std::string&)> use);

// Accepted in any form and ignored.
Field anyValue(std::string_view name);

// A nested record: `decode` gets the object (typically calling decodeObject
// on the same target, so repeated keys merge); null leaves it alone.
Field object(std::string_view name, std::function<base::Result<void>(const Value&)> decode);

// A nested record that may be absent: null resets `target`; an object is
// decoded into the present record, made empty first if there was none.
template <class T>
Field optionalObject(
    std::string_view name, std::optional<T>& target,
    std::type_identity_t<std::function<base::Result<void>(const Value&, T&)>> decode);

// "cannot decode <kind of v> into <what> \"<name>\"", for fields of other
// types built by callers.
base::Error typeError(const Value& v, std::string_view what, std::string_view name);

// ---- Writing ----

// Appends `text` as a quoted JSON string.
void appendString(std::string& out, std::string_view text);

// The value without any white space; numbers keep their literal.
std::string writeCompact(const Value& v);

// {"a":"x","b":"y"}: keys in ascending byte order, no white space.
std::string writeCompactStringMap(const std::map<std::string, std::string>& map);

// ---- Template definitions ----

template <class T>
Field optionalObject(
    std::string_view name, std::optional<T>& target,
    std::type_identity_t<std::function<base::Result<void>(const Value&, T&)>> decode) {
  return {name, [name, &target, decode = std::move(decode)](const Value& v) -> base::Result<void> {
            if (v.isNull()) {
              target.reset();
              return {};
            }
            if (v.kind() != Kind::Object) return tl::unexpected(typeError(v, "object field", name));
            if (!target) target.emplace();
            return decode(v, *target);
          }};
}

}  // namespace json
