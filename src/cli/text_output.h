#pragma once

// The one way human-readable results reach standard output and standard
// error. Text from outside the program (service replies, file names, the
// user's own arguments echoed back) gets there only in its inert form (see
// base/terminal_text.h), so a reply cannot retitle the window, clear the
// screen or forge lines and rows. A plain std::string or std::string_view
// does not compile into the output; what does is
//
//   a string literal, Words     the program's own words
//   an integer, a char
//   Inert                       outside text, made inert when it was made
//   Text                        a composition of the above
//   JSONDocument                JSON from json::Writer: exact values, every
//                               control character escaped
//
// Each write goes out at once, as base::Output does.

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_writer.h"
#include "base/terminal_text.h"
#include "base/text_io.h"
#include "base/timestamp.h"

namespace cli {

// The program's own words.
class Words {
 public:
  template <size_t N>
  consteval Words(const char (&words)[N]) : view_(words, N - 1) {}
  // A constant known when the program is compiled.
  consteval explicit Words(std::string_view constant) : view_(constant) {}

  // Words put together at run time from the program's own words only (the
  // command table, numbers). The one way around this type: every use says
  // why the text holds nothing from outside.
  static Words composed(std::string_view programText) { return Words(programText, Composed{}); }

  std::string_view view() const { return view_; }

 private:
  struct Composed {};
  Words(std::string_view text, Composed) : view_(text) {}

  std::string_view view_;
};

// Outside text in the form a terminal only displays.
class Inert {
 public:
  // A field shown on one line: tab, CR and LF become visible too.
  static Inert line(std::string_view outside);
  // A message of several lines: tab and line feed are kept.
  static Inert text(std::string_view outside);
  // A build log: as text, and SGR colours kept when `keepColour`.
  static Inert log(std::string_view outside, bool keepColour);

  std::string_view view() const { return text_; }

 private:
  explicit Inert(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

class Text;
class JSONWriter;

// What both Text and TextOutput accept; `Sink` appends or writes a piece.
template <class Sink>
class TextSink {
 public:
  Sink& operator<<(Words words) { return put(words.view()); }
  Sink& operator<<(char c) { return put(std::string_view(&c, 1)); }
  // An integer is written in decimal, never as the character of that code.
  template <std::integral T>
  requires(!std::same_as<T, char> && !std::same_as<T, bool>) Sink& operator<<(T n) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return put(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  Sink& operator<<(const Inert& inert) { return put(inert.view()); }
  Sink& operator<<(const Text& text);

  // Text of unknown origin: make it Inert, or Words when it is the
  // program's own. (A string literal is Words already.)
  template <class T>
  requires(std::convertible_to<const T&, std::string_view> && !std::is_array_v<T>) Sink& operator<<(
      const T&) = delete;
  template <std::same_as<bool> T>
  Sink& operator<<(T) = delete;

 private:
  Sink& put(std::string_view piece) {
    static_cast<Sink*>(this)->append(piece);
    return static_cast<Sink&>(*this);
  }
};

// Text composed in memory before it is written in one piece.
class Text : public TextSink<Text> {
 public:
  Text() = default;

  // Outside text appended inert in place, with no copy of its own (for
  // listings of thousands of names): as Inert::line and Inert::text.
  Text& line(std::string_view outside);
  Text& text(std::string_view outside);
  // A piece of a build log made inert by `stream`, which keeps what is
  // split between pieces; endLog appends what it still holds.
  Text& log(base::InertLogStream& stream, std::string_view outside);
  Text& endLog(base::InertLogStream& stream);

  // The composed text, as it will be shown.
  const std::string& str() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void reserve(size_t bytes) { text_.reserve(bytes); }
  void clear() { text_.clear(); }

 private:
  friend TextSink<Text>;
  friend class TextTable;
  void append(std::string_view piece) { text_ += piece; }

  std::string text_;
};

template <class Sink>
Sink& TextSink<Sink>::operator<<(const Text& text) {
  return put(text.str());
}

// A JSON document, or a piece of one, as json::Writer writes it: made only
// from a writer, so every text in it is escaped.
class JSONDocument {
 public:
  // The writer's document with its closing newline.
  static JSONDocument finish(json::Writer& writer) { return JSONDocument(writer.finish()); }
  // What the writer holds so far, a piece of a longer document.
  static JSONDocument take(json::Writer& writer) { return JSONDocument(writer.take()); }

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }
  friend bool operator==(const JSONDocument& doc, std::string_view text) {
    return doc.text_ == text;
  }

 private:
  explicit JSONDocument(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// Rows of tab-separated cells, aligned as base::TableWriter aligns them.
// Outside text is made inert as it goes in, so a tab or line feed of it
// cannot forge a cell or a row.
class TextOutput;

class TextTable {
 public:
  TextTable& word(Words words);
  TextTable& number(int64_t n);
  TextTable& inert(std::string_view outside);
  // A time as "YYYY-MM-DD HH:MM": our own digits, nothing to make inert.
  TextTable& time(const base::Timestamp& t);
  TextTable& endRow();

  // The rows so far, aligned; starts afresh.
  Text flush();
  // The same written to `out` in pieces, so that a long table is not held
  // twice, as cells and as aligned text.
  void writeTo(TextOutput out);

 private:
  void nextCell();
  // Moves the rows so far to blocks_ and starts pending_ afresh.
  void startBlock();
  static constexpr size_t blockSlack = 4 << 10;  // room a row is expected to need
  // The cell just written ends at the end of pending_.
  void endCell();
  // Rows that all have the same number of cells, each column as wide as its
  // widest cell (from the widths counted as the cells came), appended to
  // `out`; `full`, when given, is called whenever `out` holds a piece's
  // worth (to write it out and clear it).
  bool isGrid() const;
  void alignGrid(std::string& out, const std::function<void()>& full) const;
  void alignRows(std::string_view rows, std::string& out, const std::function<void()>& full) const;

  // The rows so far: full blocks, then the one being written to.
  std::vector<std::string> blocks_;
  std::string pending_;
  bool rowStarted_ = false;
  size_t cellStart_ = 0;  // where the cell being written begins in pending_
  // Its width in characters when the cell's maker knows it, so that it is
  // not counted again.
  static constexpr size_t uncounted = SIZE_MAX;
  size_t cellWidth_ = uncounted;
  size_t cellsInRow_ = 0;  // cells of the row being written
  size_t rows_ = 0;
  // Cells in every row so far, while they agree; the widest cell of each
  // column, in characters.
  std::optional<size_t> rowCells_;
  bool gridBroken_ = false;
  std::vector<size_t> widths_;
};

// Standard output or standard error. A view of the stream, passed by value.
class TextOutput : public TextSink<TextOutput> {
 public:
  TextOutput(base::Output& out) : out_(&out) {}  // NOLINT: a view converts implicitly

  using TextSink<TextOutput>::operator<<;
  TextOutput& operator<<(const JSONDocument& document) {
    out_->write(document.str());
    return *this;
  }

 private:
  friend TextSink<TextOutput>;
  void append(std::string_view piece) { out_->write(piece); }

  base::Output* out_;
};

}  // namespace cli
