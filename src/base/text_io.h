#pragma once

// Where commands write their messages and read their answers. The program
// uses these rather than iostreams: setting up the standard streams and their
// locale costs more than the whole of a short command, and every message is
// written at once anyway. Tests use the string forms.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// Text goes out as soon as it is written, piece by piece, in order.
class Output {
 public:
  virtual ~Output() = default;
  virtual void write(std::string_view text) = 0;

  Output& operator<<(std::string_view text) {
    write(text);
    return *this;
  }
  Output& operator<<(char c) {
    write(std::string_view(&c, 1));
    return *this;
  }
};

// Keeps everything written, for tests and for callers that collect text.
class StringOutput : public Output {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

class Input {
 public:
  virtual ~Input() = default;
  // The next line without its '\n' (a '\r' before it is kept); the text
  // after the last '\n' counts as a line when there is any. Absent at the end
  // of input.
  virtual std::optional<std::string> readLine() = 0;
};

// Lines from a string given up front.
class StringInput : public Input {
 public:
  explicit StringInput(std::string text = "") : text_(std::move(text)) {}
  // Starts over with new text.
  void str(std::string text) {
    text_ = std::move(text);
    pos_ = 0;
  }
  std::optional<std::string> readLine() override;

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace base
