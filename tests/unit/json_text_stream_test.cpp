#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace {

// What reading a log reply gives: the text handed on, then the failure.
struct Outcome {
  std::string text;
  std::string error;  // empty: success

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "text \"" << o.text.substr(0, 80) << "\" (" << o.text.size() << " bytes), error \""
              << o.error << "\"";
  }
};

// The reply read whole, as the log was read before it streamed: checked
// with its strings left raw, the last "logs" text chosen by the record's
// fields, then decoded. Nothing is handed on when it fails.
Outcome readWhole(std::string_view doc) {
  auto value = json::parseFirstRawStrings(doc);
  if (!value) return {"", value.error().message()};
  std::string_view raw;
  auto keep = [&raw](std::string_view text) -> base::Result<void> {
    raw = text;
    return {};
  };
  auto check = [](std::string_view) -> base::Result<void> { return {}; };
  auto applied =
      json::decodeObject(*value, {json::textWith("logs", keep), json::textWith("status", check)});
  if (!applied) return {"", applied.error().message()};
  Outcome out;
  auto decoded = json::decodeRawString(raw, [&out](std::string_view piece) { out.text += piece; });
  if (!decoded) return {"", "raw string that the check let through: " + decoded.error().message()};
  return out;
}

// The reply fed to the stream in pieces of `size` bytes.
Outcome readInPieces(std::string_view doc, size_t size) {
  Outcome out;
  json::TextMemberStream stream("logs", "status", [&out](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    out.text += piece;
  });
  for (size_t at = 0; at < doc.size(); at += size) stream.feed(doc.substr(at, size));
  auto done = stream.finish();
  if (!done) out.error = done.error().message();
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// A log of colour codes, accents and emoji long enough to fill the
// decoder's buffer a few times over, and the text it decodes to.
const std::string longLogRaw =
    repeat(R"(\u001b[32m[ok]\u001b[0m step \u00e9\ud83d\ude00 done\r\n)", 4000);
const std::string longLogText =
    repeat("\x1b[32m[ok]\x1b[0m step \xc3\xa9\xf0\x9f\x98\x80 done\r\n", 4000);

// For every document and every size of piece: the text handed on and the
// failure are those of one whole feed, and the failure (its message
// included) is that of reading the reply whole. Where `handedOn` is given,
// the text differs from the whole read's by design (a failure after some
// of the log, or several "logs" texts) and is spelt out; otherwise it is
// the whole read's log.
TEST(JsonTextMemberStream, PiecesOfAnySizeReadAsTheWholeReply) {
  struct Case {
    std::string doc;
    std::optional<std::string> handedOn;
  };
  const Case cases[] = {
      // Well-formed, one log at most.
      {R"({"logs":"line 1\nline 2\n","status":"live"})", {}},
      {R"({"logs":"","status":"live"})", {}},
      {R"({"status":"building"})", {}},
      {R"(null)", {}},
      {" \r\n\tnull  and then anything", {}},
      {R"({})", {}},
      {R"( { } trailing)", {}},
      {R"({"logs":null,"status":null})", {}},
      {R"({"logs":"\u001b[32mok\u001b[0m \u00e9\u00ff\u0000\u007f \"\\\/\b\f\n\r\t"})", {}},
      {R"({"logs":"\ud83d\ude00 \ud800 \udc00 \ud800\u0041 \ud800\ud800\udc00 \uD83D\uDE00 \ud800"})",
       {}},
      {R"({"logs":"\ud800\u00e9\ud800\n\ud800\\"})", {}},
      {"{\"logs\":\"raw \xff\xe2\x82 \xc3\xa9 \xf0\x9f\x98\x80 \xed\xa0\x80 \xc0\xaf "
       "\xf4\x90\x80\x80"
       " \x80\xe2\x82\"}",
       {}},
      {"{\"logs\":\"DEL \x7f and a lone byte at the end \xc3\"}", {}},
      {R"({"LOGS":"folded key"})", {}},
      {R"({"\u006Cogs":"escaped key","St\u0041tus":"x"})", {}},
      {R"({"logs":"a","logs":null})", {}},
      {R"({"logs":null,"logs":"later"})", {}},
      {R"({"meta":{"a":[1,2,{"b":null}],"c":"\u00e9","logs":5},"logs":"after meta","n":-1.5e+3,)"
       R"("t":true,"f":false,"z":[],"o":{},"s":"\ud83d\ude00"})",
       {}},
      {" {\n  \"status\" : \"live\" ,\n  \"logs\" : \"spaced\"\n}\n", {}},
      {R"({"logs":")" + longLogRaw + R"(","status":"live"} and then anything)", {}},
      {R"({"logs":"a","LOGS":"b","Logs":null})", "ab"},
      {R"({"Logs":"x","logs":"y"})", "xy"},

      // Wrong kinds: the first one fails; nothing is handed on after it.
      {R"({"logs":5})", {}},
      {R"({"logs":true,"status":"x"})", {}},
      {R"({"logs":{"a":"b"}})", {}},
      {R"({"status":"ok","logs":[]})", {}},
      {R"({"status":[],"logs":"fine"})", ""},
      {R"({"\u017ftatus":5,"logs":"long s folds to s"})", ""},
      {R"({"logs":"fine","status":5})", "fine"},
      {R"({"logs":"a","logs":5,"logs":"b"})", "a"},
      // A syntax error wins over a wrong kind before it.
      {R"({"logs":5,"x":tru})", {}},
      {R"({"status":1,"logs":"x")", {}},

      // Syntax errors at every place: what came before them goes on.
      {"", {}},
      {"   ", {}},
      {"{", {}},
      {"{\"", {}},
      {R"({"logs")", {}},
      {R"({"logs":)", {}},
      {R"({"logs":"cut short)", "cut short"},
      {R"({"logs":"bad \x escape"})", "bad "},
      {R"({"logs":"ab\u12"})", "ab"},
      {R"({"logs":"ab\u12)", "ab"},
      {R"({"logs":"ab\ud83d)", "ab\xEF\xBF\xBD"},
      {R"({"logs":"ab\)", "ab"},
      {"{\"logs\":\"a\x1b[0m\"}", "a"},
      {"{\"logs\":\"tab\there\"}", "tab"},
      {R"({"logs" "x"})", {}},
      {R"({"logs":"x" "status":"y"})", "x"},
      {R"({"logs":"x",})", "x"},
      {R"({"logs":"x"})", {}},
      {R"({logs:"x"})", {}},
      {R"({"logs":})", {}},
      {R"({"a":[1,2})", {}},
      {R"({"a":01})", {}},
      {R"({"a":-})", {}},
      {R"({"a":1.})", {}},
      {R"({"a":1e})", {}},
      {R"({"a":nul})", {}},
      {R"({"a":"\q"})", {}},
      {R"({"logs":"ok")", "ok"},
      {R"({"logs":"ok",)", "ok"},
      {R"({"logs":"ok","other":tru})", "ok"},
      {R"({"k\u00)", {}},
      {R"({"k\u00e9)", {}},
      {"{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", {}},
      {R"({"logs":")" + longLogRaw + R"(","status":"live")", longLogText},

      // Not objects: read whole, as before.
      {R"([1,2])", {}},
      {R"("text")", {}},
      {" 5 ", {}},
      {"true", {}},
      {"[1,", {}},
      {" \"unterminated", {}},
      {"}", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 100));
    Outcome whole = readWhole(c.doc);
    Outcome fed = readInPieces(c.doc, c.doc.size() + 1);
    EXPECT_EQ(fed.error, whole.error);
    EXPECT_EQ(fed.text, c.handedOn ? *c.handedOn : whole.text);
    for (size_t size : {1, 2, 3, 5, 8, 13, 4096}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(readInPieces(c.doc, size), fed);
    }
  }
}

TEST(JsonTextMemberStream, StopsAtEveryPlaceOfABlock) {
  // Plain text is passed over sixteen bytes and then eight at a time: an
  // escape, the closing quote, a raw control or a multi-byte character at
  // every place of the first blocks and words reads as the reply whole (a
  // fault with the same error, what came before it having been handed on).
  const std::string stops[] = {R"(\n)", R"(\u001b)", R"(\\)", "\",\"s\":\"",
                               "\x01",  "\xc3\xa9",  "\xff"};
  for (const std::string& stop : stops) {
    for (size_t before = 0; before < 40; ++before) {
      const std::string doc = R"({"logs":")" + std::string(before, 'a') + stop +
                              std::string(20, 'b') + R"(","status":"live"})";
      SCOPED_TRACE(doc);
      Outcome whole = readWhole(doc);
      for (size_t size : {doc.size() + 1, size_t{7}}) {
        Outcome fed = readInPieces(doc, size);
        EXPECT_EQ(fed.error, whole.error);
        if (whole.error.empty()) {
          EXPECT_EQ(fed.text, whole.text);
        }
      }
    }
  }
}

// Storage is charged as a reader of the whole document charges it, so the
// same documents run over the budget: for a growing member, the first size
// at which reading whole fails fails in pieces too, and the one below
// passes. The stack of members matters: the nested object's members go on
// top of the top-level ones read before it.
TEST(JsonTextMemberStream, BudgetIsTheWholeDocumentsBudget) {
  const std::string before = R"({"logs":"x",)" + repeat(R"("p":0,)", 70);
  struct Case {
    std::string name;
    std::string element;
    std::string open, close;
  };
  const Case cases[] = {
      {"array of numbers", "0,", R"("junk":[)", "0]}"},
      {"nested object", R"("b":0,)", R"("junk":{)", R"("b":0}})"},
      {"top-level members", R"("m":1,)", "", R"("end":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = [&](size_t n) { return before + c.open + repeat(c.element, n) + c.close; };
    size_t passes = 1, fails = 1 << 20;
    ASSERT_TRUE(readWhole(doc(passes)).error.empty());
    ASSERT_TRUE(readWhole(doc(fails)).error.starts_with("JSON document needs more than"));
    while (fails - passes > 1) {
      size_t mid = (passes + fails) / 2;
      (readWhole(doc(mid)).error.empty() ? passes : fails) = mid;
    }
    for (size_t n : {passes, fails}) {
      SCOPED_TRACE(n);
      std::string d = doc(n);
      Outcome whole = readWhole(d);
      EXPECT_EQ(readInPieces(d, 4096).error, whole.error);
      EXPECT_EQ(readInPieces(d, 5).error, whole.error);
    }
  }
}

// The log goes on as the reply arrives: after each piece, all of the text
// so far has been handed on but for what the last few bytes of the piece
// (an escape that may go on, here) stand for.
TEST(JsonTextMemberStream, HandsTheTextOnAsItArrives) {
  std::string handed;
  json::TextMemberStream stream("logs", "status",
                                [&handed](std::string_view piece) { handed += piece; });
  stream.feed(R"({"status":"building","logs":")");
  const std::string line = R"(\u001b[1mstep\u001b[0m \ud83d\ude00 ok\n)";
  const std::string decoded = "\x1b[1mstep\x1b[0m \xf0\x9f\x98\x80 ok\n";
  for (int i = 1; i <= 20000; ++i) {
    for (size_t at = 0; at < line.size(); at += 7) stream.feed(line.substr(at, 7));
    ASSERT_LE(handed.size(), i * decoded.size());
    ASSERT_LE(i * decoded.size() - handed.size(), 11u);
  }
  stream.feed(R"("})");
  auto done = stream.finish();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(handed, repeat(decoded, 20000));
}

}  // namespace
