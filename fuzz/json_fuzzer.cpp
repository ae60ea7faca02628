// The JSON reader and writers: parse, parseFirst, parseFirstRawStrings,
// forEachElement and the streams on any bytes, and the round trips the
// program relies on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/unicode_text.h"
#include "fuzz_check.h"

namespace {

// `raw` is `decoded` as parseFirstRawStrings leaves it: the same document,
// but for string values, which decode in pieces to the same text.
bool sameButRawStrings(const json::Value& raw, const json::Value& decoded) {
  if (raw.kind() != decoded.kind()) return false;
  switch (raw.kind()) {
    case json::Kind::String: {
      std::string joined;
      if (!json::decodeRawString(raw.text(), [&](std::string_view piece) { joined += piece; })) {
        return false;
      }
      return joined == decoded.text();
    }
    case json::Kind::Array:
      if (raw.items().size() != decoded.items().size()) return false;
      for (size_t i = 0; i < raw.items().size(); ++i) {
        if (!sameButRawStrings(raw.items()[i], decoded.items()[i])) return false;
      }
      return true;
    case json::Kind::Object:
      if (raw.members().size() != decoded.members().size()) return false;
      for (size_t i = 0; i < raw.members().size(); ++i) {
        if (raw.members()[i].key != decoded.members()[i].key) return false;
        if (!sameButRawStrings(raw.members()[i].value, decoded.members()[i].value)) return false;
      }
      return true;
    default:
      return raw == decoded;
  }
}

// What reading a log reply gives: the text handed on, then the failure.
struct LogRead {
  std::string text;
  std::optional<std::string> failure;

  bool operator==(const LogRead&) const = default;
};

// A log reply as TextMemberStream reads it, in pieces of the sizes given.
LogRead readLogReply(std::string_view text, size_t (*pieceSize)(std::string_view, size_t)) {
  LogRead read;
  json::TextMemberStream stream("logs", "status", [&read](std::string_view piece) {
    FUZZ_CHECK(!piece.empty());
    read.text += piece;
  });
  for (size_t at = 0, k = 0; at < text.size(); ++k) {
    size_t n = pieceSize(text, k);
    stream.feed(text.substr(at, n));
    at += n;
  }
  if (auto done = stream.finish(); !done) read.failure = done.error().message();
  return read;
}

// The same reply read whole: checked, then each "logs" text decoded in
// turn; nothing is handed on when it fails.
LogRead readLogReplyWhole(std::string_view text) {
  auto raw = json::parseFirstRawStrings(text);
  if (!raw) return {"", raw.error().message()};
  std::string logs;
  auto decode = [&logs](std::string_view rawLog) -> base::Result<void> {
    FUZZ_CHECK(json::decodeRawString(rawLog, [&logs](std::string_view piece) { logs += piece; }));
    return {};
  };
  auto check = [](std::string_view) -> base::Result<void> { return {}; };
  auto applied =
      json::decodeObject(*raw, {json::textWith("logs", decode), json::textWith("status", check)});
  if (!applied) return {"", applied.error().message()};
  return {logs, std::nullopt};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto whole = json::parse(text);
  auto first = json::parseFirst(text);
  if (whole) {
    // A document that parses whole has that value as its first one.
    FUZZ_CHECK(first);
    FUZZ_CHECK(*first == *whole);

    // The compact form reads back as the same value, and writing that
    // again gives the same bytes.
    std::string compact = json::writeCompact(*whole);
    auto again = json::parse(compact);
    FUZZ_CHECK(again);
    FUZZ_CHECK(*again == *whole);
    FUZZ_CHECK(json::writeCompact(*again) == compact);
  }
  if (first) {
    std::string compact = json::writeCompact(*first);
    FUZZ_CHECK(json::parse(compact));
  }

  // Strings left raw: the same outcome and error as parseFirst, budget and
  // all, and the same document once the strings are decoded.
  auto raw = json::parseFirstRawStrings(text);
  FUZZ_CHECK(bool(raw) == bool(first));
  if (first) {
    FUZZ_CHECK(sameButRawStrings(*raw, *first));
  } else {
    FUZZ_CHECK(raw.error().message() == first.error().message());
  }

  // Streaming the first value's elements sees what parseFirst read, one
  // element at a time, and fails where it fails (short of its memory budget,
  // which a whole document is held to and a stream of elements is not).
  size_t seen = 0;
  bool same = true;
  auto streamed = json::forEachElement(text, [&](const json::Value& item) -> base::Result<void> {
    if (first) same = same && seen < first->items().size() && item == first->items()[seen];
    ++seen;
    return {};
  });
  if (first && (first->kind() == json::Kind::Array || first->isNull())) {
    FUZZ_CHECK(streamed);
    FUZZ_CHECK(same && seen == first->items().size());
  } else if (first) {
    FUZZ_CHECK(!streamed && seen == 0);
  } else if (!first.error().message().starts_with("JSON document needs more than")) {
    FUZZ_CHECK(!streamed && streamed.error().message() == first.error().message());
  }

  // The same elements and the same outcome when the text arrives in pieces,
  // whatever their sizes (here drawn from the text's own bytes).
  {
    std::vector<std::string> whole, pieces;
    auto recorder = [](std::vector<std::string>& into) {
      return [&into](const json::Value& item) -> base::Result<void> {
        into.push_back(json::writeCompact(item));
        return {};
      };
    };
    auto wholeOk = json::forEachElement(text, recorder(whole));
    json::ArrayStream stream(recorder(pieces));
    for (size_t at = 0, k = 0; at < text.size(); ++k) {
      size_t n = 1 + static_cast<unsigned char>(text[k % text.size()]) % 17;
      stream.feed(text.substr(at, n));
      at += n;
    }
    auto piecesOk = stream.finish();
    if (wholeOk || !wholeOk.error().message().starts_with("JSON document needs more than")) {
      FUZZ_CHECK(pieces == whole);
      FUZZ_CHECK(static_cast<bool>(piecesOk) == static_cast<bool>(wholeOk));
      if (!wholeOk) FUZZ_CHECK(piecesOk.error().message() == wholeOk.error().message());
    }
  }

  // A log reply read as it arrives: the same text and outcome for pieces of
  // any size (drawn from the text's own bytes) as for one piece; the same
  // failure as reading it whole, and on success the same text: each "logs"
  // text in turn.
  {
    auto whole = readLogReply(text, [](std::string_view t, size_t) { return t.size(); });
    auto pieces = readLogReply(text, [](std::string_view t, size_t k) -> size_t {
      return 1 + static_cast<unsigned char>(t[k % t.size()]) % 17;
    });
    FUZZ_CHECK(pieces == whole);
    auto read = readLogReplyWhole(text);
    FUZZ_CHECK(whole.failure == read.failure);
    if (!read.failure) FUZZ_CHECK(whole.text == read.text);
  }

  // Any text written as a JSON string reads back as a string: the same text
  // when it is valid UTF-8, else one with the bad bytes replaced.
  std::string quoted;
  json::appendString(quoted, text);
  auto read = json::parse(quoted);
  FUZZ_CHECK(read);
  FUZZ_CHECK(read->kind() == json::Kind::String);
  FUZZ_CHECK(base::isValidUtf8(read->text()));
  if (base::isValidUtf8(text)) FUZZ_CHECK(read->text() == text);
  return 0;
}
