#include <utf8proc.h>

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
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
// so where the scan starts cannot change which field matches.
const Field* findField(std::string_view key, std::initializer_list<Field> fields, size_t& hint,
                       std::vector<std::u32string>& foldedNames) {
  const Field* begin = fields.begin();
  const size_t count = fields.size();
  for (size_t k = 0; k < count; ++k) {
    size_t i = hint + k < count ? hint + k : hint + k - count;
    if (begin[i].name == key) {
      hint = i + 1 < count ? i + 1 : 0;
      return &begin[i];
    }
  }
  if (foldedNames.empty()) {
    for (const Field& f : fields) foldedNames.push_back(folded(f.name));
  }
  std::u32string foldedKey = folded(key);
  size_t i = 0;
  for (const Field& f : fields) {
    if (foldedNames[i++] == foldedKey) return &f;
  }
  return nullptr;
}

base::Result<void> typeFailure(const Value& v, std::string_view what, std::string_view name) {
  return base::fail(typeError(v, what, name));
}

// Only a plain integer literal that fits: no fraction, no exponent.
base::Result<int64_t> integerValue(const Value& v, std::string_view name) {
  std::string_view lit = v.numberText();
  int64_t n = 0;
  auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), n);
  if (ec != std::errc() || end != lit.data() + lit.size()) {
    return base::fail(base::Error("cannot decode number " + std::string(lit) +
                                  " into integer field \"" + std::string(name) + "\""));
  }
  return n;
}

}  // namespace

base::Error typeError(const Value& v, std::string_view what, std::string_view name) {
  return base::Error("cannot decode " + std::string(kindName(v.kind())) + " into " +
                     std::string(what) + " \"" + std::string(name) + "\"");
}

base::Result<void> decodeObject(const Value& v, std::initializer_list<Field> fields) {
  if (v.isNull()) return {};
  if (v.kind() != Kind::Object) {
    return base::fail(
        base::Error("cannot decode " + std::string(kindName(v.kind())) + " into object"));
  }
  std::vector<std::u32string> foldedNames;  // filled on the first key that is not exact
  size_t hint = 0;
  for (const Member& m : v.members()) {
    const Field* f = findField(m.key, fields, hint, foldedNames);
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

Field text(std::string_view name, std::string& target) {
  return {name, [&target](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) return {};
            if (v.kind() != Kind::String) return typeFailure(v, "text field", name);
            target = v.text();
            return {};
          }};
}

Field integer(std::string_view name, int64_t& target) {
  return {name, [&target](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) return {};
            if (v.kind() != Kind::Number) return typeFailure(v, "integer field", name);
            PLOVEX_TRY_ASSIGN(target, integerValue(v, name));
            return {};
          }};
}

Field boolean(std::string_view name, bool& target) {
  return {name, [&target](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) return {};
            if (v.kind() != Kind::Bool) return typeFailure(v, "boolean field", name);
            target = v.asBool();
            return {};
          }};
}

Field optionalText(std::string_view name, std::optional<std::string>& target) {
  return {name, [&target](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) {
              target.reset();
              return {};
            }
            if (v.kind() != Kind::String) return typeFailure(v, "text field", name);
            target = v.text();
            return {};
          }};
}

Field optionalInteger(std::string_view name, std::optional<int64_t>& target) {
  return {name, [&target](const Value& v, std::string_view name) -> base::Result<void> {
            if (v.isNull()) {
              target.reset();
              return {};
            }
            if (v.kind() != Kind::Number) return typeFailure(v, "integer field", name);
            PLOVEX_TRY_ASSIGN(target, integerValue(v, name));
            return {};
          }};
}

Field anyValue(std::string_view name) {
  return {name, [](const Value&, std::string_view) -> base::Result<void> { return {}; }};
}

}  // namespace json
