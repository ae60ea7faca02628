#include <utf8proc.h>

#include <charconv>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_reader.h"
#include "base/json_utf8.h"
#include "base/try.h"

namespace json {
namespace {

// Simple case folding: "URL" matches "url", the Kelvin sign matches "k" and
// the long s matches "s".
std::u32string folded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t c = decodeRune(s, i);
    if (c < 0x80) {
      out += c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    } else {
      auto cp = static_cast<utf8proc_int32_t>(c);
      out += static_cast<char32_t>(utf8proc_tolower(utf8proc_toupper(cp)));
    }
  }
  return out;
}

// An exact match wins; otherwise the first field whose name folds alike.
// The service writes a record's keys in the same order every time, and the
// field lists follow it, so the exact match is looked for first where the
// previous key's field left off (`hint`): a long list then costs one
// comparison per key rather than a scan. Names within a list are distinct,
// so where the scan starts cannot change which field matches. `foldedNames`
// keeps the fields' folded names once the first key needs them.
template <class F>
const F* findField(std::string_view key, std::span<const F> fields, size_t& hint,
                   std::vector<std::u32string>& foldedNames) {
  const size_t count = fields.size();
  for (size_t k = 0; k < count; ++k) {
    size_t i = hint + k < count ? hint + k : hint + k - count;
    if (fields[i].name == key) {
      hint = i + 1 < count ? i + 1 : 0;
      return &fields[i];
    }
  }
  if (foldedNames.empty()) {
    for (const F& f : fields) foldedNames.push_back(folded(f.name));
  }
  std::u32string foldedKey = folded(key);
  for (size_t i = 0; i < count; ++i) {
    if (foldedNames[i] == foldedKey) return &fields[i];
  }
  return nullptr;
}

base::Result<void> typeFailure(const Value& v, std::string_view what, std::string_view name) {
  return base::fail(typeError(v, what, name));
}

base::Result<int64_t> integerValue(const Value& v, std::string_view name) {
  return detail::integerLiteral(v.numberText(), name);
}

}  // namespace

// Only a plain integer literal that fits: no fraction, no exponent.
base::Result<int64_t> detail::integerLiteral(std::string_view lit, std::string_view name) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), n);
  if (ec != std::errc() || end != lit.data() + lit.size()) {
    return base::fail(base::Error("cannot decode number " + std::string(lit) +
                                  " into integer field \"" + std::string(name) + "\""));
  }
  return n;
}

base::Error detail::notAnObject(Kind kind) {
  return base::Error("cannot decode " + std::string(kindName(kind)) + " into object");
}

base::Error typeError(const Value& v, std::string_view what, std::string_view name) {
  return base::Error("cannot decode " + std::string(kindName(v.kind())) + " into " +
                     std::string(what) + " \"" + std::string(name) + "\"");
}

base::Result<void> decodeObject(const Value& v, std::initializer_list<Field> fields) {
  if (v.isNull()) return {};
  if (v.kind() != Kind::Object) return base::fail(detail::notAnObject(v.kind()));
  std::vector<std::u32string> foldedNames;  // filled on the first key that is not exact
  size_t hint = 0;
  std::span<const Field> list(fields.begin(), fields.size());
  for (const Member& m : v.members()) {
    const Field* f = findField(m.key, list, hint, foldedNames);
    if (f == nullptr) continue;
    PLOVEX_TRY(f->apply(m.value, f->name));
  }
  return {};
}

base::Result<void> decodeArray(const Value& v, const ElementFunction& each) {
  if (v.isNull()) return {};
  if (v.kind() != Kind::Array) {
    return base::fail(
        base::Error("cannot decode " + std::string(kindName(v.kind())) + " into array"));
  }
  for (const Value& item : v.items()) {
    PLOVEX_TRY(each(item));
  }
  return {};
}

namespace {

// A field maker's field: its value applied to `target` as a record field
// of `type` is.
template <class T>
Field fieldOf(std::string_view name, FieldType type, T& target) {
  return {name, [type, &target](const Value& v, std::string_view name) {
            return detail::applyValue(v, type, name, &target);
          }};
}

}  // namespace

Field text(std::string_view name, std::string& target) {
  return fieldOf(name, FieldType::Text, target);
}

Field integer(std::string_view name, int64_t& target) {
  return fieldOf(name, FieldType::Integer, target);
}

Field boolean(std::string_view name, bool& target) {
  return fieldOf(name, FieldType::Boolean, target);
}

Field optionalText(std::string_view name, std::optional<std::string>& target) {
  return fieldOf(name, FieldType::OptionalText, target);
}

Field optionalInteger(std::string_view name, std::optional<int64_t>& target) {
  return fieldOf(name, FieldType::OptionalInteger, target);
}

Field anyValue(std::string_view name) {
  return {name, [](const Value&, std::string_view) -> base::Result<void> { return {}; }};
}

const RecordField* RecordFields::find(std::string_view key, size_t& hint) const {
  // Folded names are made afresh for a key that is not exact: such keys are
  // rare, and a table made once at compile time keeps no state.
  std::vector<std::u32string> foldedNames;
  return findField(key, fields_, hint, foldedNames);
}

base::Result<void> detail::applyValue(const Value& v, FieldType type, std::string_view name,
                                      void* target, const RecordFields* nested) {
  if (v.isNull()) {
    detail::applyNull(type, target);
    return {};
  }
  switch (type) {
    case FieldType::Text:
    case FieldType::OptionalText:
      if (v.kind() != Kind::String) return typeFailure(v, "text field", name);
      detail::setText(type, target, v.text());
      return {};
    case FieldType::Integer:
    case FieldType::OptionalInteger: {
      if (v.kind() != Kind::Number) return typeFailure(v, "integer field", name);
      PLOVEX_TRY_ASSIGN(auto n, integerValue(v, name));
      detail::setValue(type, target, n);
      return {};
    }
    case FieldType::Boolean:
      if (v.kind() != Kind::Bool) return typeFailure(v, "boolean field", name);
      *static_cast<bool*>(target) = v.asBool();
      return {};
    case FieldType::Timestamp:
    case FieldType::OptionalTimestamp: {
      if (v.kind() != Kind::String) {
        // Named as the makers this replaced named them.
        return typeFailure(v, type == FieldType::Timestamp ? "text field" : "timestamp field",
                           name);
      }
      PLOVEX_TRY_ASSIGN(auto t, base::parseRfc3339(v.text()));
      detail::setValue(type, target, t);
      return {};
    }
    case FieldType::Record:
      if (v.kind() != Kind::Object) return typeFailure(v, "object field", name);
      return decodeRecord(v, *nested, target);
  }
  return {};
}

namespace {

template <class T>
T& member(const RecordField& field, void* record) {
  return *static_cast<T*>(field.target(record));
}

}  // namespace

void detail::clearFields(std::span<const RecordField> fields, void* record) {
  for (const RecordField& field : fields) {
    switch (field.type) {
      case FieldType::Text:
        member<std::string>(field, record).clear();
        break;
      case FieldType::OptionalText:
        member<std::optional<std::string>>(field, record).reset();
        break;
      case FieldType::Integer:
        member<int64_t>(field, record) = 0;
        break;
      case FieldType::OptionalInteger:
        member<std::optional<int64_t>>(field, record).reset();
        break;
      case FieldType::Boolean:
        member<bool>(field, record) = false;
        break;
      case FieldType::Timestamp:
        member<base::Timestamp>(field, record) = base::Timestamp();
        break;
      case FieldType::OptionalTimestamp:
        member<std::optional<base::Timestamp>>(field, record).reset();
        break;
      case FieldType::Record:
        clearRecord(*field.nested, field.target(record));
        break;
    }
  }
}

void clearRecord(const RecordFields& fields, void* record) {
  detail::clearFields(fields.fields(), record);
}

base::Result<void> decodeRecord(const Value& v, const RecordFields& fields, void* record) {
  if (v.isNull()) return {};
  if (v.kind() != Kind::Object) return base::fail(detail::notAnObject(v.kind()));
  size_t hint = 0;
  for (const Member& m : v.members()) {
    const RecordField* f = fields.find(m.key, hint);
    if (f == nullptr) continue;
    PLOVEX_TRY(detail::applyRecordField(m.value, *f, record));
  }
  return {};
}

}  // namespace json
