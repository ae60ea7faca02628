#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/timestamp.h"

namespace json {

// Writes one compact JSON document. Every text is escaped so that no
// control character of it reaches a terminal raw.
class Writer {
 public:
  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  // The key of the next member, one of this program's own names, written as
  // it is; the value follows with one of the calls below.
  Writer& key(std::string_view name);
  Writer& text(std::string_view value);
  Writer& integer(int64_t value);
  Writer& boolean(bool value);
  Writer& null();
  Writer& time(const base::Timestamp& value);
  // The value, or null when there is none.
  Writer& optionalText(const std::optional<std::string>& value);
  Writer& optionalInteger(const std::optional<int64_t>& value);
  Writer& optionalTime(const std::optional<base::Timestamp>& value);
  // The text, or null when it is empty.
  Writer& textOrNull(std::string_view value);
  // Any JSON value, its texts escaped as text() escapes them.
  Writer& value(const json::Value& value);

  // The document with its closing newline.
  std::string finish();

  // The text written so far, handed over; writing goes on after it.
  std::string take();
  size_t size() const { return out_.size(); }
  void reserve(size_t bytes) { out_.reserve(bytes); }
  // As reserve, with the room's pages faulted in at once by `prefault`.
  void reserveFaulted(size_t bytes, void (*prefault)(void*, size_t)) {
    out_.reserve(bytes);
    prefault(out_.data() + out_.size(), out_.capacity() - out_.size());
  }

 private:
  void beforeValue();

  std::string out_;
  bool needComma_ = false;
};

// The calls made for every member of a long list, inline so that writing
// one costs no call.
inline void Writer::beforeValue() {
  if (needComma_) out_ += ',';
  needComma_ = true;
}

inline Writer& Writer::beginObject() {
  beforeValue();
  out_ += '{';
  needComma_ = false;
  return *this;
}

inline Writer& Writer::endObject() {
  out_ += '}';
  needComma_ = true;
  return *this;
}

inline Writer& Writer::key(std::string_view name) {
  // Member names are this program's own snake_case words, never the
  // service's text: they need no escaping, and scanning them for it was a
  // third of the time of a long list.
  // Gathered on the stack and appended once: three appends, each checking
  // for room, cost more than the name.
  char gathered[48];
  if (name.size() + 4 > sizeof gathered) {
    out_.append(needComma_ ? ",\"" : "\"", needComma_ ? 2 : 1);
    out_ += name;
    out_.append("\":", 2);
  } else {
    char* p = gathered;
    if (needComma_) *p++ = ',';
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    out_.append(gathered, static_cast<size_t>(p - gathered));
  }
  needComma_ = false;
  return *this;
}

inline Writer& Writer::text(std::string_view value) {
  beforeValue();
  appendInertString(out_, value);
  return *this;
}

inline Writer& Writer::integer(int64_t value) {
  beforeValue();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
  return *this;
}

}  // namespace json
