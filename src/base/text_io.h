#pragma once

// Where commands write their messages and read their answers. The program
// uses these rather than iostreams: setting up the standard streams and their
// locale costs more than the whole of a short command, and every message is
// written at once anyway. Tests use the string forms.

#include <charconv>
#include <concepts>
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
  // An integer is written in decimal, never as the character of that code.
  template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>) Output& operator<<(T n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    write(std::string_view(digits, static_cast<size_t>(end - digits)));
    return *this;
  }
  // A truth value has no one written form here: say what it means instead.
  template <std::same_as<bool> T>
  Output& operator<<(T) = delete;

  // Why writing failed, once it has: the system's description. Output that
  // cannot be delivered is a failure of the command.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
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
