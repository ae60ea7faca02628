#include <algorithm>

#include "base/json.h"

namespace json {

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "boolean";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "unknown";
}

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.size_ = b ? 1 : 0;
  return v;
}

Value Value::number(std::string_view literal) {
  Value v;
  v.kind_ = Kind::Number;
  v.data_ = literal.data();
  v.size_ = literal.size();
  return v;
}

Value Value::string(std::string_view text) {
  Value v;
  v.kind_ = Kind::String;
  v.data_ = text.data();
  v.size_ = text.size();
  return v;
}

Value Value::array(std::span<const Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.data_ = items.data();
  v.size_ = items.size();
  return v;
}

Value Value::object(std::span<const Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.data_ = members.data();
  v.size_ = members.size();
  return v;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.asBool() == b.asBool();
    case Kind::Number:
    case Kind::String:
      return a.viewIf(a.kind_) == b.viewIf(b.kind_);
    case Kind::Array:
      return std::ranges::equal(a.items(), b.items());
    case Kind::Object:
      return std::ranges::equal(a.members(), b.members());
  }
  return false;
}

}  // namespace json
