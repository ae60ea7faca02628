/*
 * Builds JSON values as a kind tag with a size and a pointer, and compares them. Comparison checks
 * the kind first, then the payload, descending through arrays and objects by way of their
 * elements' own equality.
 */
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

// The truth value travels in the size slot, with no pointer.
Value Value::boolean(bool b) { return Value(Kind::Bool, b ? 1 : 0, nullptr); }

Value Value::number(std::string_view literal) {
  return Value(Kind::Number, literal.size(), literal.data());
}

Value Value::string(std::string_view text) { return Value(Kind::String, text.size(), text.data()); }

Value Value::array(std::span<const Value> items) {
  return Value(Kind::Array, items.size(), items.data());
}

Value Value::object(std::span<const Member> members) {
  return Value(Kind::Object, members.size(), members.data());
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
      // Numbers compare as written, not by value: 1 and 1.0 differ.
      return a.viewIf(a.kind_) == b.viewIf(b.kind_);
    case Kind::Array:
      return std::ranges::equal(a.items(), b.items());
    case Kind::Object:
      // Members are compared pairwise in order, so the same members in another order are unequal.
      return std::ranges::equal(a.members(), b.members());
  }
  return false;
}

}  // namespace json
