/*
 * Builds compact JSON by writing straight into out_, whose size is the room available and whose
 * length_ marks where the text ends. Each value first goes through beforeValue, which puts a comma
 * if needComma_ is set and then sets it for the next one. Brackets and keys adjust that flag, so
 * nesting needs no stack, and callers must pair begin and end calls themselves.
 */
#include "base/json_writer.h"

#include <algorithm>

namespace json {

Writer& Writer::beginArray() {
  beforeValue();
  put('[');
  needComma_ = false;
  return *this;
}

Writer& Writer::endArray() {
  put(']');
  // Needed after an empty array, where the flag is still false: in [[],1] the 1 must get its
  // comma.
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
  put(value ? "true" : "false");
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
      put(v.numberText());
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
        appendInertString(scratch_, member.key);
        putScratch();
        put(':');
        // beforeValue set the flag for the key; left set, it would put a comma after the colon.
        needComma_ = false;
        value(member.value);
      }
      return endObject();
  }
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  put("null");
  return *this;
}

Writer& Writer::time(const base::Timestamp& value) {
  beforeValue();
  // Digits and RFC 3339's own punctuation: nothing to escape or scan for.
  // The usual form goes straight into the room, quotes and all.
  char* p = room(base::utcSecondsBytes + 2);
  // On false length_ has not moved, so the text appended from scratch_ overwrites anything left in
  // the room.
  if (base::writeUtcSeconds(p + 1, value)) {
    p[0] = '"';
    p[base::utcSecondsBytes + 1] = '"';
    length_ += base::utcSecondsBytes + 2;
    return *this;
  }
  scratch_ += '"';
  base::appendRfc3339(scratch_, value);
  scratch_ += '"';
  putScratch();
  return *this;
}

std::string Writer::finish() {
  put('\n');
  return takeText();
}

std::string Writer::take() { return takeText(); }

std::string Writer::takeText() {
  out_.resize(length_);
  std::string text = std::move(out_);
  // A moved-from string has an unspecified size, which room() would take for space. needComma_
  // stays, so writing can resume mid-document.
  out_ = std::string();
  length_ = 0;
  return text;
}

void Writer::reserve(size_t bytes, void (*prefault)(void*, size_t)) {
  if (out_.size() >= bytes) return;
  out_.resize(length_);  // the room is made again below, without copying it
  out_.reserve(bytes);
  if (prefault != nullptr) prefault(out_.data() + length_, out_.capacity() - length_);
  out_.resize(out_.capacity());
}

// With size 256 and length_ 250, 10 more bytes give 512, while 300 more give 550.
void Writer::grow(size_t n) { out_.resize(std::max({length_ + n, 2 * out_.size(), size_t{256}})); }

}  // namespace json
