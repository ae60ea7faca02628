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
  size_t size() const { return length_; }
  // Room for `bytes` of text in all, so that writing that much allocates
  // nothing more; `prefault`, when given, faults the room's pages in at
  // once.
  void reserve(size_t bytes, void (*prefault)(void*, size_t) = nullptr);

 private:
  void beforeValue();
  // Room for `n` more bytes at the end of the text, to be filled and then
  // counted with `length_ += n`.
  char* room(size_t n) {
    if (out_.size() - length_ < n) grow(n);
    return out_.data() + length_;
  }
  void grow(size_t n);
  void put(std::string_view text) {
    copy(room(text.size()), text);
    length_ += text.size();
  }
  // memcpy, which an empty view (whose data may be null) must not reach.
  static void copy(char* to, std::string_view text) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
  }
  void put(char c) {
    *room(1) = c;
    ++length_;
  }
  // What the writers that append to a string made, in scratch_, put in.
  void putScratch() {
    put(scratch_);
    scratch_.clear();
  }
  // The text with its room cut off, to be handed over.
  std::string takeText();

  // Its first length_ bytes are the text; the rest is room. Written through
  // room() rather than appended to, so that a member costs a few stores and
  // no calls.
  std::string out_;
  size_t length_ = 0;
  std::string scratch_;  // an escaped text or a time, as it is made
  bool needComma_ = false;
};

// The calls made for every member of a long list, inline so that writing
// one costs no call.
inline void Writer::beforeValue() {
  if (needComma_) put(',');
  needComma_ = true;
}

inline Writer& Writer::beginObject() {
  beforeValue();
  put('{');
  needComma_ = false;
  return *this;
}

inline Writer& Writer::endObject() {
  put('}');
  needComma_ = true;
  return *this;
}

inline Writer& Writer::key(std::string_view name) {
  // Member names are this program's own snake_case words, never the
  // service's text: they need no escaping.
  char* p = room(name.size() + 4);
  char* start = p;
  if (needComma_) *p++ = ',';
  *p++ = '"';
  copy(p, name);
  p += name.size();
  *p++ = '"';
  *p++ = ':';
  length_ += static_cast<size_t>(p - start);
  needComma_ = false;
  return *this;
}

inline Writer& Writer::text(std::string_view value) {
  beforeValue();
  // Most texts are plain all through and go in as they are.
  if (plainPrefixLength(value) == value.size()) {
    char* p = room(value.size() + 2);
    p[0] = '"';
    copy(p + 1, value);
    p[value.size() + 1] = '"';
    length_ += value.size() + 2;
    return *this;
  }
  appendInertString(scratch_, value);
  putScratch();
  return *this;
}

inline Writer& Writer::integer(int64_t value) {
  beforeValue();
  char* p = room(24);
  length_ += static_cast<size_t>(std::to_chars(p, p + 24, value).ptr - p);
  return *this;
}

}  // namespace json
