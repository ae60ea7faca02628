#include "base/json_writer.h"

namespace json {

Writer& Writer::beginArray() {
  beforeValue();
  out_ += '[';
  needComma_ = false;
  return *this;
}

Writer& Writer::endArray() {
  out_ += ']';
  needComma_ = true;
  return *this;
}

Writer& Writer::optionalText(const std::optional<std::string>& value) {
  return value ? text(*value) : null();
}

Writer& Writer::optionalInteger(const std::optional<int64_t>& value) {
  return value ? integer(*value) : null();
}

Writer& Writer::optionalTime(const std::optional<base::Timestamp>& value) {
  return value ? time(*value) : null();
}

Writer& Writer::textOrNull(std::string_view value) { return value.empty() ? null() : text(value); }

Writer& Writer::boolean(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

Writer& Writer::value(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null:
      return null();
    case json::Kind::Bool:
      return boolean(v.asBool());
    case json::Kind::Number:
      beforeValue();
      out_ += v.numberText();
      return *this;
    case json::Kind::String:
      return text(v.text());
    case json::Kind::Array:
      beginArray();
      for (const json::Value& item : v.items()) value(item);
      return endArray();
    case json::Kind::Object:
      beginObject();
      for (const json::Member& member : v.members()) {
        beforeValue();
        appendInertString(out_, member.key);
        out_ += ':';
        needComma_ = false;
        value(member.value);
      }
      return endObject();
  }
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::time(const base::Timestamp& value) {
  beforeValue();
  // Digits and RFC 3339's own punctuation: nothing to escape or scan for.
  out_ += '"';
  base::appendRfc3339(out_, value);
  out_ += '"';
  return *this;
}

std::string Writer::finish() {
  out_ += '\n';
  return std::move(out_);
}

std::string Writer::take() {
  std::string text = std::move(out_);
  out_.clear();
  return text;
}

}  // namespace json
