#pragma once

// Decoding the text of a JSON string that arrives in pieces split anywhere,
// in one pass: each escape is decoded once, runs of plain text are copied
// eight bytes at a time. Not for use outside the JSON unit.
//
// The decoded text, and every error, are what the whole-document reader
// (json_reader.h) gives for the same string: invalid UTF-8 and lone
// surrogate escapes become one U+FFFD per bad byte, and a fault is named as
// that reader names it.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace json::detail {

class StringDecoder {
 public:
  enum class Step {
    Open,    // the string goes on
    Closed,  // its closing quote was read
    Failed,  // it is malformed: see failure()
  };

  StringDecoder();

  // Starts on a string, just past its opening quote.
  void start();

  // Decodes `text`, the string's text from where the last call stopped, and
  // returns how many of its bytes were used. Unless `ended` (no more text
  // will come), it stops before an escape, a surrogate pair or a UTF-8
  // sequence that might go on past `text` (at most longestUndecided bytes
  // are left), which the caller passes again with what follows. It also stops
  // at the closing quote (used too), at a fault, and when the decoded text
  // fills the buffer (see full()).
  size_t decode(std::string_view text, bool ended);

  Step step() const { return step_; }
  const base::Error& failure() const { return *failure_; }

  // The text decoded since the last clear(); gone at the next decode.
  std::string_view decoded() const { return {buffer_.get(), length_}; }
  void clear() { length_ = 0; }
  // Whether decode stopped for want of room: clear() and go on.
  bool full() const { return length_ >= bufferBytes; }
  // All of the string's decoded text so far, in bytes.
  size_t decodedBytes() const { return decodedBytes_; }

  // The most text that decode can leave undecided at a stop: a high
  // surrogate escape and the low one that may follow ("\ud83d\ude00") less
  // one byte.
  static constexpr size_t longestUndecided = 11;

 private:
  // Small enough that what is decoded is still in the first-level cache
  // when the caller reads it (a log is made inert next).
  static constexpr size_t bufferBytes = 16 << 10;
  // A step writes at most a word or one escape's text past the mark of full.
  static constexpr size_t slackBytes = 16;

  // Where an escape ends and how many bytes of text it stands for; a null
  // `next` when it is malformed.
  struct Escaped {
    const char* next;
    size_t length;
  };
  Escaped otherEscape(const char* p, const char* end, char* out);
  Escaped failed(base::Error error);
  Step fail(base::Error error);

  std::unique_ptr<char[]> buffer_;
  size_t length_ = 0;
  size_t decodedBytes_ = 0;
  Step step_ = Step::Open;
  std::optional<base::Error> failure_;
};

}  // namespace json::detail
