// Reading an object with a long text member as it arrives. The object's
// keys, punctuation and string values are read here, strings through a
// decoder that can stop anywhere and go on with the next piece; the text of
// the streamed member goes on as it is decoded. Other member values (short,
// as a rule) are held until they are complete and read whole by the
// document reader, under the retry rule of ArrayStream (json_stream.cpp).
// Everything read is charged to a reader that keeps the whole document's
// storage account, so the budget is exceeded by the same documents as
// reading them whole. Only a document that is not an object is held whole,
// to be read as it always was.
#include <string>

#include "base/json_reader.h"
#include "base/json_string_decoder.h"

namespace json {

using detail::Reader;
using detail::StringDecoder;

namespace {

// How far past a byte the reader may look before deciding about it: an
// attempt at a member value that stopped this close to the end of the text
// held is read again once twice the text is held.
constexpr size_t lookahead = 8;

// How much of a piece is joined to the undecided end of a string from the
// piece before: enough to decide it, and no more, so that the rest of the
// piece is read where it lies.
constexpr size_t joinBytes = StringDecoder::longestUndecided + 1;

}  // namespace

class TextMemberStream::Impl {
 public:
  Impl(std::string_view streamed, std::string_view checked, PieceFunction piece)
      : streamed_(streamed),
        checked_(checked),
        piece_(std::move(piece)),
        account_({}, detail::Texts::RawStrings) {
    account_.startObjectMembers();
  }

  void feed(std::string_view piece) {
    received_ += piece.size();
    while (!piece.empty() && state_ != State::Done) {
      if (state_ == State::Whole) {
        whole_.append(piece);
        break;
      }
      if (held_.empty()) {
        size_t used = read(piece, false);
        if (state_ != State::Done && state_ != State::Whole) held_.assign(piece.substr(used));
        break;
      }
      // What was held is read again with as much of the piece as deciding
      // it takes: all of it for a member value, a few bytes for a string.
      size_t before = held_.size();
      size_t take = state_ == State::ReaderValue ? piece.size() : std::min(piece.size(), joinBytes);
      held_.append(piece.substr(0, take));
      size_t used = read(held_, false);
      if (used >= before) {
        // Reading got past what was held: it goes on in the piece itself.
        piece.remove_prefix(used - before);
        held_.clear();
      } else {
        held_.erase(0, used);
        piece.remove_prefix(take);
      }
    }
    if (state_ == State::Done) held_ = std::string();
    drain();
  }

  base::Result<void> finish() {
    if (state_ == State::Start || state_ == State::Whole) return readWhole();
    if (state_ != State::Done) read(held_, true);
    held_ = std::string();
    drain();
    PLOVEX_TRY(account_.withinBudgetOf(received_));
    if (syntax_) return base::fail(std::move(*syntax_));
    if (wrongKind_) return base::fail(std::move(*wrongKind_));
    return {};
  }

 private:
  enum class State {
    Start,        // before the first byte that is not white space
    Whole,        // the document is not an object: held to be read whole
    FirstKey,     // after the '{'
    NextKey,      // after a ','
    KeyText,      // inside a key
    Colon,        // after a key
    ValueStart,   // after the ':'
    StringValue,  // inside a string value
    ReaderValue,  // at another value, which the reader reads whole
    AfterValue,   // after a value
    Done,         // past the object's end, a fault, or the budget
  };

  // The field a member goes to.
  enum class Field { None, Streamed, Checked };

  // Where the decoded text of the string being read goes.
  enum class Role { Key, Streamed, Ignored };

  // Reads `text` from its start in the current state, as far as it can be
  // decided; returns how many of its bytes were used. With `ended` the text
  // is the document's end, and reading does not stop short of it.
  size_t read(std::string_view text, bool ended) {
    size_t pos = 0;
    for (;;) {
      switch (state_) {
        case State::Start:
          while (pos < text.size() && detail::isSpace(text[pos])) ++pos;
          leadingSpace_ += pos;
          if (pos == text.size()) return pos;
          if (text[pos] != '{') {
            state_ = State::Whole;
            whole_.append(text.substr(pos));
            return text.size();
          }
          ++pos;
          state_ = State::FirstKey;
          break;
        case State::Whole:
          whole_.append(text.substr(pos));
          return text.size();
        case State::FirstKey:
        case State::NextKey: {
          if (!skipSpace(text, pos, ended)) return pos;
          char c = text[pos];
          if (c == '}' && state_ == State::FirstKey) {
            ++pos;
            state_ = State::Done;  // {}: nothing charged, as the reader charges nothing
            break;
          }
          if (c != '"') {
            fault(detail::invalidChar(c, "looking for beginning of object key string"));
            break;
          }
          ++pos;
          key_.clear();
          startString(Role::Key);
          state_ = State::KeyText;
          break;
        }
        case State::KeyText:
          if (!stringText(text, pos, ended)) return pos;
          if (!account_.chargeDecoded(decoder_.decodedBytes())) overBudget();
          if (state_ == State::KeyText) state_ = State::Colon;
          break;
        case State::Colon:
          if (!skipSpace(text, pos, ended)) return pos;
          if (text[pos] != ':') {
            fault(detail::invalidChar(text[pos], "after object key"));
            break;
          }
          ++pos;
          state_ = State::ValueStart;
          break;
        case State::ValueStart:
          if (!skipSpace(text, pos, ended)) return pos;
          if (text[pos] == '"') {
            ++pos;
            startString(fieldOfKey() == Field::Streamed && !wrongKind_ ? Role::Streamed
                                                                       : Role::Ignored);
            state_ = State::StringValue;
          } else {
            waitFor_ = 0;
            state_ = State::ReaderValue;
          }
          break;
        case State::StringValue:
          if (!stringText(text, pos, ended)) return pos;
          if (!account_.chargeDecoded(decoder_.decodedBytes())) overBudget();
          endMember();
          break;
        case State::ReaderValue:
          if (!readerValue(text, pos, ended)) return pos;
          break;
        case State::AfterValue: {
          if (!skipSpace(text, pos, ended)) return pos;
          char c = text[pos];
          if (c == ',') {
            ++pos;
            state_ = State::NextKey;
          } else if (c == '}') {
            ++pos;
            state_ = State::Done;
            if (!account_.endMembers()) overBudget();
          } else {
            fault(detail::invalidChar(c, "after object key:value pair"));
          }
          break;
        }
        case State::Done:
          return text.size();
      }
    }
  }

  // Past white space at text[pos]; false when the text ends first, which
  // at the document's end is a fault.
  bool skipSpace(std::string_view text, size_t& pos, bool ended) {
    while (pos < text.size() && detail::isSpace(text[pos])) ++pos;
    if (pos < text.size()) return true;
    if (ended) fault(detail::unexpectedEnd());
    return false;
  }

  void startString(Role role) {
    drain();
    role_ = role;
    decoder_.start();
  }

  // Decodes string text from text[pos] on; true once the string has
  // closed, false when it wants more text or failed (then state_ is Done).
  bool stringText(std::string_view text, size_t& pos, bool ended) {
    for (;;) {
      pos += decoder_.decode(text.substr(pos), ended);
      bool wantsRoom = decoder_.full();
      if (wantsRoom || decoder_.step() != StringDecoder::Step::Open) drain();
      switch (decoder_.step()) {
        case StringDecoder::Step::Closed:
          return true;
        case StringDecoder::Step::Failed:
          fault(decoder_.failure());
          return false;
        case StringDecoder::Step::Open:
          if (!wantsRoom) return false;
          break;
      }
    }
  }

  // Reads the member value at text[pos] with the reader once the text held
  // settles it; false while it does not.
  bool readerValue(std::string_view text, size_t& pos, bool ended) {
    std::string_view rest = text.substr(pos);
    if (!ended && rest.size() < waitFor_) return false;
    if (!ended && !settled(rest)) {
      waitFor_ = std::max<size_t>(1, 2 * rest.size());
      return false;
    }
    auto value = account_.memberValue(rest);
    if (!value) {
      fault(std::move(value.error()));
      return true;
    }
    pos += account_.position();
    if (fieldOfKey() != Field::None) checkKind(*value);
    endMember();
    return true;
  }

  // Whether `text` settles the member value it starts with: a first
  // reading, charged to nothing, stops far enough before its end. Only then
  // is the value read into the account, once, so that attempts cut short
  // leave no trace in it (and their storage is gone before it reads).
  static bool settled(std::string_view text) {
    Reader trial(text, detail::Texts::Viewed);
    trial.startObjectMembers();
    (void)trial.memberValue(text);
    return text.size() - trial.position() >= lookahead;
  }

  // The field that key_ goes to, as decodeObject matches keys to fields:
  // an exact name first, else (for a key met last time, remembered) the
  // one its case folding gives, found by decodeObject itself.
  Field fieldOfKey() {
    if (key_ == streamed_) return Field::Streamed;
    if (key_ == checked_) return Field::Checked;
    if (key_ != foldedKey_ || !foldedField_) {
      Field field = Field::None;
      auto mark = [&field](Field f) {
        return [&field, f](std::string_view) -> base::Result<void> {
          field = f;
          return {};
        };
      };
      Member member{key_, Value::string({})};
      (void)decodeObject(Value::object({&member, 1}), {textWith(streamed_, mark(Field::Streamed)),
                                                       textWith(checked_, mark(Field::Checked))});
      foldedKey_ = key_;
      foldedField_ = field;
    }
    return *foldedField_;
  }

  // A member of either field whose value `v` is not a string: null leaves
  // the field alone, any other kind fails as decodeObject fails it. The
  // first such failure is kept.
  void checkKind(const Value& v) {
    auto ignore = [](std::string_view) -> base::Result<void> { return {}; };
    Member member{key_, v};
    auto applied = decodeObject(Value::object({&member, 1}),
                                {textWith(streamed_, ignore), textWith(checked_, ignore)});
    if (!applied && !wrongKind_) wrongKind_ = std::move(applied.error());
  }

  void endMember() {
    if (state_ == State::Done) return;
    state_ = State::AfterValue;
    if (!account_.addMember()) overBudget();
  }

  // Hands on what the decoder holds, where the string being read sends it.
  void drain() {
    std::string_view text = decoder_.decoded();
    if (text.empty()) return;
    if (role_ == Role::Key) key_.append(text);
    if (role_ == Role::Streamed) piece_(text);
    decoder_.clear();
  }

  void fault(base::Error error) {
    syntax_ = std::move(error);
    state_ = State::Done;
  }

  // Over the largest budget of all: no length of document makes room, so
  // reading stops here (finish reports it).
  void overBudget() { state_ = State::Done; }

  // A document that is not an object, read as it always was.
  base::Result<void> readWhole() {
    std::string doc(leadingSpace_, ' ');
    doc += whole_;
    PLOVEX_TRY_ASSIGN(auto value, parseFirstRawStrings(doc));
    auto ignore = [](std::string_view) -> base::Result<void> { return {}; };
    return decodeObject(value, {textWith(streamed_, ignore), textWith(checked_, ignore)});
  }

  std::string_view streamed_;
  std::string_view checked_;
  PieceFunction piece_;
  Reader account_;  // the storage a reader of the whole document would charge
  StringDecoder decoder_;
  State state_ = State::Start;
  Role role_ = Role::Ignored;
  std::string held_;       // text read but not settled, from where reading goes on
  std::string key_;        // the member's key, decoded
  std::string foldedKey_;  // the last key matched by case folding, and its field
  std::optional<Field> foldedField_;
  std::string whole_;  // a document that is not an object, from its first byte
  size_t leadingSpace_ = 0;
  size_t waitFor_ = 0;  // how much text a member value wants before the next attempt
  size_t received_ = 0;
  std::optional<base::Error> syntax_;     // the fault that ended reading
  std::optional<base::Error> wrongKind_;  // the first member of the wrong kind
};

TextMemberStream::TextMemberStream(std::string_view streamed, std::string_view checked,
                                   PieceFunction piece)
    : impl_(std::make_unique<Impl>(streamed, checked, std::move(piece))) {}
TextMemberStream::~TextMemberStream() = default;
void TextMemberStream::feed(std::string_view piece) { impl_->feed(piece); }
base::Result<void> TextMemberStream::finish() { return impl_->finish(); }

}  // namespace json
