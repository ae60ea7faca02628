// Reading a long JSON array as it arrives. Each element is read with the
// same reader as a whole document, from the piece it lies in; an attempt
// that might have looked past the end of the text at hand (to see how a
// number, a literal, an escape or a UTF-8 sequence goes on) is not trusted,
// and the element is read again once at least twice as much of it is
// there. So each byte is read about twice at most, and what is held is the
// one element that a piece's end cut.
#include <string>

#include "base/json_reader.h"

namespace json {

using detail::Reader;

namespace {

using detail::lookahead;

// The least of a piece added to held text at a time.
constexpr size_t minimumTake = 4096;

bool isSpace(char c) { return detail::isSpace(c); }

}  // namespace

class ArrayStream::Impl {
 public:
  explicit Impl(ElementFunction each)
      : each_(std::move(each)), reader_({}, detail::Texts::Viewed) {}
  explicit Impl(RecordList records)
      : records_(std::move(records)), reader_({}, detail::Texts::Viewed) {}

  void feed(std::string_view piece) {
    if (state_ == State::Done) return;
    received_ += piece.size();
    if (state_ != State::Elements) {
      held_.append(piece);
      if (state_ == State::Start) findArray();
      if (state_ != State::Elements) return;
      // The text after the '[' is read from held_ like any other.
      piece = {};
    }
    feedElements(piece);
  }

  base::Result<void> finish() {
    switch (state_) {
      case State::Start:
      case State::Whole:
        // Not an array (or nothing at all): read whole, as forEachElement reads it.
        if (records_) return forEachElement(held_, recordFromValue());
        return forEachElement(held_, each_);
      case State::Elements:
        readElements(held_, true);
        break;
      case State::Done:
        break;
    }
    if (syntax_) return base::fail(std::move(*syntax_));
    return outcome_;
  }

 private:
  enum class State {
    Start,     // before the first byte that is not white space
    Elements,  // inside the array
    Whole,     // the document is not an array: it is held to be read whole
    Done,      // past the array's end, or past a syntax error
  };

  void findArray() {
    size_t first = 0;
    while (first < held_.size() && isSpace(held_[first])) ++first;
    if (first == held_.size()) return;
    if (held_[first] != '[') {
      state_ = State::Whole;
      return;
    }
    state_ = State::Elements;
    held_.erase(0, first + 1);
    waitFor_ = 0;
  }

  // Elements are read straight from the piece where they lie whole in it;
  // only an element cut by the piece's end is held, and to settle it only
  // as much of the next piece is added as it needs, about its own length
  // at a time.
  void feedElements(std::string_view piece) {
    for (;;) {
      if (state_ != State::Elements) return;
      if (held_.empty()) {
        size_t settled = readElements(piece, false);
        if (state_ != State::Elements) return;
        hold(piece.substr(settled));
        return;
      }
      const size_t before = held_.size();
      const size_t take = std::min(piece.size(), std::max(before, minimumTake));
      held_.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (held_.size() < waitFor_) {
        if (piece.empty()) return;
        continue;
      }
      size_t settled = readElements(held_, false);
      if (state_ != State::Elements) return;
      if (settled >= before) {
        // What is still unsettled came from this piece: read it from there.
        size_t back = held_.size() - settled;
        piece = std::string_view(piece.data() - back, piece.size() + back);
        held_.clear();
        if (piece.empty()) return;
        continue;
      }
      held_.erase(0, settled);
      waitFor_ = 2 * held_.size();
      if (piece.empty()) return;
    }
  }

  // Keeps the unsettled end of a piece, to be read again once twice as
  // much text is there.
  void hold(std::string_view rest) {
    held_.assign(rest);
    waitFor_ = 2 * held_.size();
  }

  // Reads every element that `text` settles; `ended` when no more text will
  // come. Returns how many of its bytes were settled.
  size_t readElements(std::string_view text, bool ended) {
    size_t next = 0;
    while (state_ == State::Elements) {
      std::string_view rest = text.substr(next);
      reader_.restartInArray(rest, received_);
      Value item;
      // Once an element has failed, the rest are only checked: nothing is
      // decoded (or made into an error) that nobody will look at.
      auto read = afterElement_ ? reader_.elementEnd()
                  : records_ && outcome_
                      ? reader_.recordElement(first_, records_->fields, records_->record(), !ended)
                      : reader_.element(first_, item);
      if (!ended && rest.size() - reader_.position() < lookahead) break;
      next += reader_.position();
      if (!read) {
        syntax_ = std::move(read.error());
        state_ = State::Done;
      } else if (afterElement_) {
        afterElement_ = false;
        if (*read) state_ = State::Done;  // the array's ']'
      } else if (!*read) {
        state_ = State::Done;  // no elements at all
      } else {
        first_ = false;
        afterElement_ = true;
        if (outcome_) outcome_ = handOn(item);
      }
    }
    if (state_ == State::Done) held_ = std::string();
    return next;
  }

  // The settled element, read as a value or as a record.
  base::Result<void> handOn(const Value& item) {
    if (!records_) return each_(item);
    if (auto failed = reader_.takeDecodeFailure()) return records_->each(base::fail(*failed));
    return records_->each({});
  }

  ElementFunction recordFromValue() {
    return [this](const Value& item) -> base::Result<void> {
      return records_->each(decodeRecord(item, records_->fields, records_->record()));
    };
  }

  ElementFunction each_;
  std::optional<RecordList> records_;
  Reader reader_;
  State state_ = State::Start;
  std::string held_;    // text not yet settled, cut off by the end of a piece
  size_t waitFor_ = 0;  // how much held text the next attempt wants
  size_t received_ = 0;
  bool first_ = true;          // no element read yet
  bool afterElement_ = false;  // an element was read, not what follows it
  std::optional<base::Error> syntax_;
  base::Result<void> outcome_;  // the first failure of each_
};

ArrayStream::ArrayStream(ElementFunction each) : impl_(std::make_unique<Impl>(std::move(each))) {}
ArrayStream::ArrayStream(RecordList records) : impl_(std::make_unique<Impl>(std::move(records))) {}
ArrayStream::~ArrayStream() = default;
void ArrayStream::feed(std::string_view piece) { impl_->feed(piece); }
base::Result<void> ArrayStream::finish() { return impl_->finish(); }

}  // namespace json
