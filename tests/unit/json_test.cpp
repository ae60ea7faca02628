#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/timestamp.h"
#include "base/unicode_text.h"

namespace {

using namespace std::string_view_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// ---- Reading ----

TEST(JsonParse, ValidDocumentsKeepOrderDuplicatesAndNumberLiterals) {
  struct Case {
    std::string_view doc;
    std::string compact;
  };
  const Case cases[] = {
      {"null", "null"},
      {" \t\r\ntrue\n", "true"},
      {"false", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"1.50", "1.50"},
      {"-12.5e+10", "-12.5e+10"},
      {"1E-2", "1E-2"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"[]", "[]"},
      {"{}", "{}"},
      {"[ 1 , [ ] , { } , \"x\" ]", "[1,[],{},\"x\"]"},
      {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":1,\"a\":2,\"b\":3}"},
      {"{ \"k\" : { \"n\" : [ null , false ] } }", "{\"k\":{\"n\":[null,false]}}"},
      // Siblings that follow nested containers keep their place.
      {"[[1,2],[3,[4,5],6],{\"a\":[7],\"b\":{\"c\":8}},9]",
       "[[1,2],[3,[4,5],6],{\"a\":[7],\"b\":{\"c\":8}},9]"},
      {"{\"x\":{\"y\":1,\"z\":[2,{}]},\"w\":[],\"v\":4}",
       "{\"x\":{\"y\":1,\"z\":[2,{}]},\"w\":[],\"v\":4}"},
      {"\"\\/\"", "\"/\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto v = json::parse(c.doc);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(json::writeCompact(*v), c.compact);
  }
}

TEST(JsonParse, DocumentOwnsItsTextAfterTheInputAndTheMoveAreGone) {
  std::optional<json::Document> kept;
  {
    std::string input = R"({"name":"a long enough name to live on the heap","n":[1,"x\ty"]})";
    auto parsed = json::parse(input);
    ASSERT_TRUE(parsed) << parsed.error().message();
    kept.emplace(std::move(*parsed));
    input.assign(input.size(), '#');  // the text must not be read from here
  }
  EXPECT_EQ(json::writeCompact(*kept),
            R"({"name":"a long enough name to live on the heap","n":[1,"x\ty"]})");
  EXPECT_EQ(kept->members()[1].value.items()[1].text(), "x\ty");
}

TEST(JsonParse, EqualityComparesWholeDocuments) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"a":[1,{"b":null}],"c":"\u0041"})", R"( { "a" : [ 1 , { "b" : null } ] , "c" : "A" } )",
       true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},  // member order counts
      {R"({"a":1,"a":1})", R"({"a":1})", false},        // so do duplicates
      {"1.0", "1", false},                              // literals, not values
      {"[true]", "[false]", false},
      {"[[]]", "[{}]", false},
      {R"("x")", R"("x ")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    auto a = json::parse(c.a);
    auto b = json::parse(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.equal);
  }
}

TEST(JsonParse, StringTextByteForByte) {
  struct Case {
    std::string_view doc;
    std::string text;
  };
  const Case cases[] = {
      {"\"\"", ""},
      {"\"plain <&> text\"", "plain <&> text"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0000\u00e9\u20AC")", std::string("\0", 1) + "\xC3\xA9\xE2\x82\xAC"},
      {"\"\x7F\"", "\x7F"},
      // Surrogate pairs join; a lone surrogate is one U+FFFD, and the escape
      // after a high surrogate that is no low one is read on its own.
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800")", kFFFD},
      {R"("\ud800x")", kFFFD + "x"},
      {R"("\ud800\n")", kFFFD + "\n"},
      {R"("\ud800\u0041")", kFFFD + "A"},
      {R"("\ud800\ud83d\ude00")", kFFFD + "\xF0\x9F\x98\x80"},
      {R"("\udc00\ud800")", kFFFD + kFFFD},
      {R"("\ude00\ud83d")", kFFFD + kFFFD},
      // Valid UTF-8 stays; each invalid byte becomes one U+FFFD.
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\"",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {"\"a\xFF"
       "b\"",
       "a" + kFFFD + "b"},
      {"\"\x80\xBF\"", kFFFD + kFFFD},                     // stray continuations
      {"\"\xC0\xAF\xC1\xBF\"", repeat(kFFFD, 4)},          // overlong 2-byte
      {"\"\xE0\x80\xAF\"", repeat(kFFFD, 3)},              // overlong 3-byte
      {"\"\xF0\x80\x80\xAF\"", repeat(kFFFD, 4)},          // overlong 4-byte
      {"\"\xED\xA0\x80\xED\xBF\xBF\"", repeat(kFFFD, 6)},  // encoded surrogates
      {"\"\xF4\x90\x80\x80\xF5\x80\"", repeat(kFFFD, 6)},  // above U+10FFFF
      {"\"\xE2\x82\"", kFFFD + kFFFD},                     // truncated before quote
      {"\"\xF0\x9F\x98"
       "a\"",
       repeat(kFFFD, 3) + "a"},  // truncated before ASCII
      {"\"\xE2\\n\"", kFFFD + "\n"},
      {"\"\xF4\x8F\xBF\xBF\xED\x9F\xBF\"", "\xF4\x8F\xBF\xBF\xED\x9F\xBF"},  // edges that are valid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto v = json::parse(c.doc);
    ASSERT_TRUE(v) << v.error().message();
    ASSERT_EQ(v->kind(), json::Kind::String);
    EXPECT_EQ(v->text(), c.text);
    // Left raw, then decoded in pieces: the same text.
    auto raw = json::parseFirstRawStrings(c.doc);
    ASSERT_TRUE(raw) << raw.error().message();
    ASSERT_EQ(raw->kind(), json::Kind::String);
    EXPECT_EQ(raw->text(), c.doc.substr(1, c.doc.size() - 2));
    std::string joined;
    auto decoded = json::decodeRawString(raw->text(), [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    });
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(joined, c.text);
  }
}

TEST(JsonParseFirstRawStrings, KeysDecodedValuesRawLongStringsInPieces) {
  std::string log;
  for (int i = 0; i < 20000; ++i) log += "\\u001b[32mline " + std::to_string(i) + "\\u001b[0m\\n";
  std::string plain(300000, 'x');
  std::string doc = "{\"\\u006cogs\":\"" + log + "\",\"k\":[\"" + plain + "\",1.50]}";
  auto v = json::parseFirstRawStrings(doc);
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->members().size(), 2u);
  EXPECT_EQ(v->members()[0].key, "logs");
  EXPECT_EQ(v->members()[0].value.text(), log);
  EXPECT_EQ(v->members()[1].value.items()[0].text(), plain);
  EXPECT_EQ(v->members()[1].value.items()[1].numberText(), "1.50");

  auto whole = json::parse(doc);
  ASSERT_TRUE(whole) << whole.error().message();
  // The log comes in many pieces; the plain string, one run without an
  // escape, as one view of the document.
  std::string joined;
  size_t pieces = 0;
  ASSERT_TRUE(json::decodeRawString(v->members()[0].value.text(), [&](std::string_view piece) {
    joined += piece;
    ++pieces;
  }));
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(joined, whole->members()[0].value.text());
  std::string_view plainText = v->members()[1].value.items()[0].text();
  std::vector<std::string_view> plainPieces;
  ASSERT_TRUE(json::decodeRawString(plainText,
                                    [&](std::string_view piece) { plainPieces.push_back(piece); }));
  ASSERT_EQ(plainPieces.size(), 1u);
  EXPECT_EQ(plainPieces[0].data(), plainText.data());
  EXPECT_EQ(plainPieces[0], plain);

  // Text no reader would have let through fails as the reader would.
  auto bad = json::decodeRawString("ok\\x", [](std::string_view) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid character 'x' in string escape code");
}

TEST(JsonParse, KeysAreDecodedLikeStrings) {
  auto v = json::parse("{\"a\\u00e9\xFF\":1,\"\\ud800\":2}");
  ASSERT_TRUE(v) << v.error().message();
  ASSERT_EQ(v->members().size(), 2u);
  EXPECT_EQ(v->members()[0].key, "a\xC3\xA9" + kFFFD);
  EXPECT_EQ(v->members()[1].key, kFFFD);
  EXPECT_EQ(v->members()[1].value.numberText(), "2");
}

TEST(JsonParse, ErrorsNameWhatFailedAndTheCharacter) {
  struct Case {
    std::string_view doc;
    std::string message;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {" \n\t", "unexpected end of JSON input"},
      {"[1,2", "unexpected end of JSON input"},
      {"{\"a\":", "unexpected end of JSON input"},
      {"\"abc", "unexpected end of JSON input"},
      {"\"\\", "unexpected end of JSON input"},
      {"\"\\u12", "unexpected end of JSON input"},
      {"tru", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"1.", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\xFF", "invalid character '\\xff' looking for beginning of value"},
      {"+1", "invalid character '+' looking for beginning of value"},
      {".5", "invalid character '.' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"[1 2]", "invalid character '2' after array element"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" 1}", "invalid character '1' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"\x1F\"", "invalid character '\\x1f' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\U0041\"", "invalid character 'U' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"\\ud800\\uzzzz\"", "invalid character 'z' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1e", "unexpected end of JSON input"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"nil", "invalid character 'i' in literal null (expecting 'u')"},
      {"fals", "unexpected end of JSON input"},
      {"01", "invalid character '1' after top-level value"},
      {"1 2", "invalid character '2' after top-level value"},
      {"{} x", "invalid character 'x' after top-level value"},
      {"nullx", "invalid character 'x' after top-level value"},
      {"\"a\"\0"sv, "invalid character '\\x00' after top-level value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto v = json::parse(c.doc);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), c.message);
    auto first = json::parseFirst(c.doc);
    auto raw = json::parseFirstRawStrings(c.doc);
    ASSERT_EQ(bool(raw), bool(first));
    if (!first) {
      EXPECT_EQ(raw.error().message(), first.error().message());
    }
  }
}

TEST(JsonParseFirst, ReadsOnlyTheFirstValue) {
  struct Case {
    std::string_view doc;
    std::string compact;  // empty when an error is expected
    std::string message;
  };
  const Case cases[] = {
      {"{\"a\":1}garbage \x01\xFF", "{\"a\":1}", ""},
      {"  [1]]]", "[1]", ""},
      {"{\"a\":1}\n{\"b\":2}", "{\"a\":1}", ""},
      {"123abc", "123", ""},
      {"01", "0", ""},
      {"1.5.5", "1.5", ""},
      {"null,", "null", ""},
      {"\"s\"\0"sv, "\"s\"", ""},
      {"true false", "true", ""},
      {"", "", "unexpected end of JSON input"},
      {"  \r\n", "", "unexpected end of JSON input"},
      {"[1,", "", "unexpected end of JSON input"},
      {"<html>", "", "invalid character '<' looking for beginning of value"},
      {"[1 x] 5", "", "invalid character 'x' after array element"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto v = json::parseFirst(c.doc);
    if (c.message.empty()) {
      ASSERT_TRUE(v) << v.error().message();
      EXPECT_EQ(json::writeCompact(*v), c.compact);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().message(), c.message);
    }
  }
}

TEST(JsonParse, StorageStaysAFewTimesTheText) {
  // Tiny values cost a dozen times their text as parsed values; such a
  // document is refused once it would pass its budget, while ordinary ones,
  // whose text is mostly strings, are read whole.
  std::string row =
      R"({"id":12,"name":"my-site","status":"running","created_at":"2026-01-02T03:04:05Z"})";
  std::string rows = "[" + row;
  while (rows.size() < (3 << 20)) rows += "," + row;
  rows += "]";
  struct Case {
    std::string name;
    std::string doc;
    bool ok;
  };
  const Case cases[] = {
      {"small array of numbers", "[" + repeat("0,", 1000) + "0]", true},
      {"a megabyte of numbers", "[" + repeat("0,", 1 << 19) + "0]", false},
      {"a megabyte of empty objects", "[" + repeat("{},", 1 << 18) + "{}]", false},
      {"three megabytes of records", rows, true},
      {"one long string", "[\"" + std::string(8 << 20, 'x') + "\"]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int way = 0; way < 3; ++way) {
      auto doc = way == 0   ? json::parse(c.doc)
                 : way == 1 ? json::parseFirst(c.doc)
                            : json::parseFirstRawStrings(c.doc);
      EXPECT_EQ(bool(doc), c.ok);
      if (!doc) {
        EXPECT_TRUE(doc.error().message().starts_with("JSON document needs more than "))
            << doc.error().message();
      }
    }
  }
}

TEST(JsonParse, NestingDepthIsLimited) {
  const std::string tooDeep = "JSON nested deeper than 512 levels";
  struct Case {
    std::string doc;
    bool ok;
  };
  const Case cases[] = {
      {repeat("[", 512) + repeat("]", 512), true},
      {repeat("[", 513) + repeat("]", 513), false},
      {repeat("{\"a\":", 512) + "1" + repeat("}", 512), true},
      {repeat("{\"a\":[", 256) + "1" + repeat("]}", 256), true},
      {repeat("{\"a\":[", 256) + "[]" + repeat("]}", 256), false},
      {repeat("[", 1000000), false},  // fails without running off the stack
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc.substr(0, 12) + "... size " + std::to_string(c.doc.size()));
    auto v = json::parse(c.doc);
    EXPECT_EQ(bool(v), c.ok);
    if (!c.ok && !v) {
      EXPECT_EQ(v.error().message(), tooDeep);
    }
    auto first = json::parseFirst(c.doc);
    EXPECT_EQ(bool(first), c.ok);
  }
}

// ---- Decoding into records ----

struct Props {
  int64_t activeDeploymentID = 0;
  std::string tier;
};

struct Record {
  std::string url;
  std::string error;
  std::string claimToken;
  std::optional<std::string> name;
  int64_t id = 0;
  std::optional<int64_t> skuID;
  bool flag = false;
  Props props;
};

base::Result<void> decodeProps(const json::Value& v, Props& p) {
  return json::decodeObject(
      v, {json::integer("active_deployment_id", p.activeDeploymentID), json::text("tier", p.tier)});
}

base::Result<void> decodeRecord(const json::Value& v, Record& r) {
  return json::decodeObject(
      v,
      {json::text("url", r.url), json::text("error", r.error),
       json::text("claim_token", r.claimToken), json::optionalText("name", r.name),
       json::integer("id", r.id), json::optionalInteger("sku_id", r.skuID),
       json::boolean("flag", r.flag), json::anyValue("site"),
       json::object("properties", [&r](const json::Value& p) { return decodeProps(p, r.props); })});
}

base::Result<Record> decodeDoc(std::string_view doc) {
  auto v = json::parse(doc);
  if (!v) return tl::unexpected(v.error());
  Record r;
  if (auto ok = decodeRecord(*v, r); !ok) return tl::unexpected(ok.error());
  return r;
}

// A compact rendering so that a table row states the whole expected record.
std::string show(const Record& r) {
  std::string s = "url=" + r.url + " error=" + r.error + " claim=" + r.claimToken;
  s += " name=" + (r.name ? "[" + *r.name + "]" : std::string("absent"));
  s += " id=" + std::to_string(r.id);
  s += " sku=" + (r.skuID ? std::to_string(*r.skuID) : std::string("absent"));
  s += std::string(" flag=") + (r.flag ? "true" : "false");
  s += " active=" + std::to_string(r.props.activeDeploymentID) + " tier=" + r.props.tier;
  return s;
}

const std::string kEmpty =
    "url= error= claim= name=absent id=0 sku=absent flag=false active=0 tier=";

TEST(JsonDecode, FieldsFromKeys) {
  struct Case {
    std::string_view doc;
    std::string record;
  };
  const Case cases[] = {
      {"null", kEmpty},
      {"{}", kEmpty},
      {R"({"url":"u","error":"e","claim_token":"c","name":"n","id":7,"sku_id":3,"flag":true})",
       "url=u error=e claim=c name=[n] id=7 sku=3 flag=true active=0 tier="},
      // Case-insensitive fallback, with simple case folding beyond ASCII.
      {R"({"URL":"u","Claim_Token":"c","ID":1,"FLAG":true})",
       "url=u error= claim=c name=absent id=1 sku=absent flag=true active=0 tier="},
      {"{\"\xC5\xBF\x6B\x75_id\":1}",  // LONG S for s
       "url= error= claim= name=absent id=0 sku=1 flag=false active=0 tier="},
      {"{\"s\xE2\x84\xAAu_id\":2}",  // KELVIN SIGN for k
       "url= error= claim= name=absent id=0 sku=2 flag=false active=0 tier="},
      {"{\"\xC4\xB0\x44\":3}",  // CAPITAL I WITH DOT ABOVE for i
       "url= error= claim= name=absent id=3 sku=absent flag=false active=0 tier="},
      // Keys apply in document order: the last one wins.
      {R"({"url":"a","URL":"b"})",
       "url=b error= claim= name=absent id=0 sku=absent flag=false active=0 tier="},
      {R"({"URL":"b","url":"a"})",
       "url=a error= claim= name=absent id=0 sku=absent flag=false active=0 tier="},
      // Keys in any order, back and forth across the field list, each
      // found whatever key came before it.
      {R"({"flag":true,"id":7,"url":"u","flag":false,"claim_token":"c","url":"w","sku_id":2})",
       "url=w error= claim=c name=absent id=7 sku=2 flag=false active=0 tier="},
      // Unknown keys, and the any-value field, are ignored in any form.
      {R"({"password_hash":"x","claimed_by":{"a":[1,{}]},"site":{"id":9},"url_x":"y"})", kEmpty},
      {R"({"site":"s","SITE":[1],"site":null})", kEmpty},
      // Null leaves a plain field alone and makes an optional one absent.
      {R"({"url":null,"id":null,"flag":null,"name":null,"sku_id":null})", kEmpty},
      {R"({"url":"x","url":null,"id":4,"id":null,"flag":true,"flag":null})",
       "url=x error= claim= name=absent id=4 sku=absent flag=true active=0 tier="},
      {R"({"name":"x","name":null,"sku_id":5,"sku_id":null})", kEmpty},
      {R"({"name":""})", "url= error= claim= name=[] id=0 sku=absent flag=false active=0 tier="},
      // Nested records: null leaves them, repeated keys merge into them.
      {R"({"properties":{"active_deployment_id":12,"tier":"free"}})",
       "url= error= claim= name=absent id=0 sku=absent flag=false active=12 tier=free"},
      {R"({"properties":null})", kEmpty},
      {R"({"properties":{"tier":"a"},"properties":{"active_deployment_id":1}})",
       "url= error= claim= name=absent id=0 sku=absent flag=false active=1 tier=a"},
      // Integers: plain literals within int64.
      {R"({"id":-0})", kEmpty},
      {R"({"id":9223372036854775807,"sku_id":-9223372036854775808})",
       "url= error= claim= name=absent id=9223372036854775807 sku=-9223372036854775808 "
       "flag=false active=0 tier="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto r = decodeDoc(c.doc);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(show(*r), c.record);
  }
}

TEST(JsonDecode, WrongKindsFailTheWholeDecode) {
  struct Case {
    std::string_view doc;
    std::string message;
  };
  const Case cases[] = {
      {"[]", "cannot decode array into object"},
      {"\"x\"", "cannot decode string into object"},
      {"1", "cannot decode number into object"},
      {"true", "cannot decode boolean into object"},
      {R"({"url":5})", "cannot decode number into text field \"url\""},
      {R"({"URL":5,"url":"fixed later"})", "cannot decode number into text field \"url\""},
      {R"({"error":{"String":"x","Valid":true}})",
       "cannot decode object into text field \"error\""},
      {R"({"name":true})", "cannot decode boolean into text field \"name\""},
      {R"({"flag":1})", "cannot decode number into boolean field \"flag\""},
      {R"({"flag":"true"})", "cannot decode string into boolean field \"flag\""},
      {R"({"id":"5"})", "cannot decode string into integer field \"id\""},
      {R"({"sku_id":[]})", "cannot decode array into integer field \"sku_id\""},
      {R"({"id":1.0})", "cannot decode number 1.0 into integer field \"id\""},
      {R"({"id":1e2})", "cannot decode number 1e2 into integer field \"id\""},
      {R"({"id":-1E0})", "cannot decode number -1E0 into integer field \"id\""},
      {R"({"id":9223372036854775808})",
       "cannot decode number 9223372036854775808 into integer field \"id\""},
      {R"({"sku_id":-9223372036854775809})",
       "cannot decode number -9223372036854775809 into integer field \"sku_id\""},
      {R"({"properties":"x"})", "cannot decode string into object field \"properties\""},
      {R"({"properties":{"active_deployment_id":0.5}})",
       "cannot decode number 0.5 into integer field \"active_deployment_id\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto r = decodeDoc(c.doc);
    ASSERT_FALSE(r) << show(*r);
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(JsonDecode, ExactMatchBeatsCaseInsensitiveMatch) {
  struct Case {
    std::string_view doc;
    std::string upper, lower;
  };
  const Case cases[] = {
      {R"({"value":"v"})", "", "v"},
      {R"({"Value":"v"})", "v", ""},
      {R"({"VALUE":"v"})", "v", ""},  // the first field that folds alike
      // An exact match is found wherever the key before left the search.
      {R"({"value":"a","value":"b"})", "", "b"},
      {R"({"value":"a","Value":"b","value":"c"})", "b", "c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    std::string upper, lower;
    auto v = json::parse(c.doc);
    ASSERT_TRUE(v);
    ASSERT_TRUE(json::decodeObject(*v, {json::text("Value", upper), json::text("value", lower)}));
    EXPECT_EQ(upper, c.upper);
    EXPECT_EQ(lower, c.lower);
  }
}

TEST(JsonDecode, OptionalObjectAndTextWith) {
  struct Holder {
    std::optional<Record> instance;
    std::string created = "unset";
  };
  auto decodeHolder = [](std::string_view doc) -> base::Result<Holder> {
    auto v = json::parse(doc);
    if (!v) return tl::unexpected(v.error());
    Holder h;
    auto ok = json::decodeObject(
        *v, {json::optionalObject<Record>("instance", h.instance, decodeRecord),
             json::textWith("created_at", [&h](std::string_view s) -> base::Result<void> {
               if (s == "bad") return base::fail("bad time \"" + std::string(s) + "\"");
               h.created = s;
               return {};
             })});
    if (!ok) return tl::unexpected(ok.error());
    return h;
  };
  struct Case {
    std::string_view doc;
    std::string instance;  // "absent", a record, or the error message
    std::string created;
  };
  const Case cases[] = {
      {R"({})", "absent", "unset"},
      {R"({"instance":null,"created_at":null})", "absent", "unset"},
      {R"({"instance":{"id":3},"instance":null})", "absent", "unset"},
      {R"({"instance":{"id":3},"created_at":"t1"})",
       "url= error= claim= name=absent id=3 sku=absent flag=false active=0 tier=", "t1"},
      {R"({"instance":{"id":3},"instance":{"url":"u"}})",
       "url=u error= claim= name=absent id=3 sku=absent flag=false active=0 tier=", "unset"},
      {R"({"instance":"x"})", "cannot decode string into object field \"instance\"", ""},
      {R"({"instance":{"id":"3"}})", "cannot decode string into integer field \"id\"", ""},
      {R"({"created_at":5})", "cannot decode number into text field \"created_at\"", ""},
      {R"({"created_at":"bad"})", "bad time \"bad\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    auto h = decodeHolder(c.doc);
    if (c.created.empty()) {
      ASSERT_FALSE(h);
      EXPECT_EQ(h.error().message(), c.instance);
      continue;
    }
    ASSERT_TRUE(h) << h.error().message();
    EXPECT_EQ(h->instance ? show(*h->instance) : "absent", c.instance);
    EXPECT_EQ(h->created, c.created);
  }
}

TEST(JsonDecode, Arrays) {
  // decodeArray on a parsed document and forEachElement on the text agree;
  // the streamed form also reads the first value only, and reports a broken
  // document rather than a record that failed before the break.
  struct Case {
    std::string_view doc;
    std::vector<int64_t> ids;
    std::string message;
    bool streamedOnly = false;
  };
  const Case cases[] = {
      {"null", {}, ""},
      {"[]", {}, ""},
      {" [ ] ", {}, ""},
      {R"([{"id":1},{"ID":2},null,{}])", {1, 2, 0, 0}, ""},
      {R"([{"id":1,"n":"a\n\u00e9"},[[{}]],{"id":3}])", {}, "cannot decode array into object"},
      {R"({"id":1})", {}, "cannot decode object into array"},
      {R"("[")", {}, "cannot decode string into array"},
      {R"([{"id":1},{"id":"2"}])", {}, "cannot decode string into integer field \"id\""},
      {R"([{"id":1},5])", {}, "cannot decode number into object"},
      {R"([{"id":1},{"id":2}] trailing [)", {1, 2}, "", true},
      {R"([{"id":"x"},{"id":}])", {}, "invalid character '}' looking for beginning of value", true},
      {R"([{"id":"x"},{"id":1})", {}, "unexpected end of JSON input", true},
      {R"([{"id":1} {"id":2}])", {}, "invalid character '{' after array element", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc));
    for (bool streamed : {false, true}) {
      if (c.streamedOnly && !streamed) continue;
      std::vector<int64_t> ids;
      int calls = 0;
      auto each = [&](const json::Value& item) -> base::Result<void> {
        ++calls;
        Record r;
        if (auto ok = decodeRecord(item, r); !ok) return ok;
        ids.push_back(r.id);
        return {};
      };
      base::Result<void> ok;
      if (streamed) {
        ok = json::forEachElement(c.doc, each);
      } else {
        auto v = json::parse(c.doc);
        ASSERT_TRUE(v);
        ok = json::decodeArray(*v, each);
      }
      if (c.message.empty()) {
        ASSERT_TRUE(ok) << ok.error().message();
        EXPECT_EQ(ids, c.ids);
      } else {
        ASSERT_FALSE(ok);
        EXPECT_EQ(ok.error().message(), c.message);
        EXPECT_LE(calls, 2);  // nothing is decoded after the first failure
      }
    }
  }
}

TEST(JsonForEachElement, ElementsAreReadOneAtATime) {
  // Each element's storage is dropped before the next is read, so an array
  // far beyond the whole-document budget streams through; strings view the
  // text, escaped ones are decoded.
  std::string doc = "[" + repeat("{},", 1 << 18) + R"({"s":"plain","e":"a\tb"}])";
  ASSERT_FALSE(json::parse(doc));
  size_t count = 0;
  auto ok = json::forEachElement(doc, [&](const json::Value& item) -> base::Result<void> {
    if (++count <= (1 << 18)) return {};
    EXPECT_EQ(item.members()[0].value.text(), "plain");
    EXPECT_EQ(item.members()[0].value.text().data(), doc.data() + doc.find("plain"));
    EXPECT_EQ(item.members()[1].value.text(), "a\tb");
    return {};
  });
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(count, (1u << 18) + 1);
}

// What forEachElement (or a stream of pieces) hands on: each element
// written compact, then the failure if any.
std::vector<std::string> elementsRead(
    const std::function<base::Result<void>(const json::ElementFunction&)>& read) {
  std::vector<std::string> seen;
  auto ok = read([&seen](const json::Value& item) -> base::Result<void> {
    seen.push_back(json::writeCompact(item));
    if (item.kind() == json::Kind::Bool) return base::fail("refused " + seen.back());
    return {};
  });
  if (!ok) seen.push_back("failed: " + ok.error().message());
  return seen;
}

TEST(JsonArrayStream, PiecesOfAnySizeReadAsTheWholeText) {
  // Faults at every place where a piece may end: inside a number, a
  // literal, an escape, a surrogate pair, a UTF-8 sequence, between an
  // element and its comma; a refused element (true) before a later syntax
  // error, and text after the array that is never examined.
  const std::string_view docs[] = {
      "",
      "   ",
      "null",
      " {\"a\":1}",
      "[]",
      " [ ]  x",
      "[1,22,-3.5e+7,\"a\\u00e9\\ud83d\\ude00\\ud800x\",\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
      "[{\"k\":[null,false,{}]} , \"\xc3\",  {\"s\":\"\\t\"}]  trailing",
      "[1,true,2,nul]",
      "[1,true,2]",
      "[1 2]",
      "[1,",
      "[\"abc",
      "[\"\\u12\"]",
      "[tru]",
      "[12",
      "[{\"a\":1]",
      "[}",
  };
  for (std::string_view doc : docs) {
    SCOPED_TRACE(std::string(doc));
    auto whole = elementsRead(
        [doc](const json::ElementFunction& each) { return json::forEachElement(doc, each); });
    for (size_t pieceSize : {1, 2, 3, 5, 8, 13, 4096}) {
      SCOPED_TRACE(pieceSize);
      auto pieces = elementsRead([doc, pieceSize](const json::ElementFunction& each) {
        json::ArrayStream stream(each);
        for (size_t at = 0; at < doc.size(); at += pieceSize)
          stream.feed(doc.substr(at, pieceSize));
        return stream.finish();
      });
      EXPECT_EQ(pieces, whole);
    }
  }
}

TEST(JsonArrayStream, HoldsOneElementAtATime) {
  // A long array fed in pieces: each element is handed on once the pieces
  // after it settle it, not at the end.
  std::string element = R"({"id":12345,"name":"a name of some length"},)";
  size_t count = 0;
  json::ArrayStream stream([&count](const json::Value& item) -> base::Result<void> {
    if (item.members().size() == 2 && item.members()[1].value.text() == "a name of some length") {
      ++count;
    }
    return {};
  });
  stream.feed("[");
  for (int i = 0; i < 100000; ++i) {
    stream.feed(element);
    ASSERT_GE(count + 1, static_cast<size_t>(i));
  }
  stream.feed("{}]");
  auto ok = stream.finish();
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(count, 100000u);
}

// ---- Writing ----

TEST(JsonWriter, LongDocumentsComeOutAsTheirPiecesWritten) {
  // The writer fills room it grows itself; taken in pieces or whole, the
  // text must be each member as the plain appenders write it, whatever the
  // mix of plain and escaped texts and however often the room grows.
  const std::string texts[] = {"plain",     "",          "<b>&amp;</b>",
                               "tab\there", "caf\u00e9", std::string(300, 'x'),
                               "\x1b[31m",  "\xff bad"};
  const base::Timestamp when{2024, 3, 5, 14, 7, 59, 500000000, -8 * 3600};
  for (bool inPieces : {false, true}) {
    SCOPED_TRACE(inPieces);
    json::Writer w;
    std::string written, expected = "[";
    w.beginArray();
    for (int i = 0; i < 3000; ++i) {
      const std::string& t = texts[i % std::size(texts)];
      w.beginObject().key("text").text(t).key("n").integer(-i).key("at").time(when);
      w.key("none").null().key("ok").boolean(i % 2 == 0).endObject();
      if (i > 0) expected += ',';
      expected += "{\"text\":";
      json::appendInertString(expected, t);
      expected += ",\"n\":" + std::to_string(-i) + ",\"at\":\"" + base::formatRfc3339(when) +
                  "\",\"none\":null,\"ok\":" + (i % 2 == 0 ? "true" : "false") + "}";
      if (inPieces && i % 700 == 0) written += w.take();
      if (inPieces && i == 1000) w.reserve(1 << 20);
    }
    // An empty view may hold no address at all.
    w.beginObject().key("empty").text(std::string_view()).endObject();
    expected += ",{\"empty\":\"\"}]\n";
    written += w.endArray().finish();
    EXPECT_EQ(written, expected);
  }
}

TEST(JsonWrite, AppendStringEscapes) {
  struct Case {
    std::string_view text;
    std::string json;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text / 'quotes' ~", R"("plain text / 'quotes' ~")"},
      {"\"\\", R"("\"\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"\0\x01\x0b\x1b\x1f"sv, R"("\u0000\u0001\u000b\u001b\u001f")"},
      {"\x7F", "\"\x7F\""},
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9"
       "c",
       R"("a\u2028b\u2029c")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xE2\x80\xAA",
       "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD\xE2\x80\xAA\""},
      {"a\xFF"
       "b",
       R"("a\ufffdb")"},
      {"\x80\xC0\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},  // a truncated U+2028 is just bad bytes
      {"\xF0\x9F\x98<", R"("\ufffd\ufffd\ufffd\u003c")"},
      {"x\xE2\x82\xAC\xFF\n", "\"x\xE2\x82\xAC\\ufffd\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::string out = "prefix:";
    json::appendString(out, c.text);
    EXPECT_EQ(out, "prefix:" + c.json);
  }
}

TEST(JsonWrite, InertStringLeavesNoControlCharacterRaw) {
  // Every code point up to U+00FF, each alone: C0, DEL and C1 come out as
  // \u escapes (or the short forms), everything else as appendString writes it.
  for (char32_t c = 0; c <= 0xFF; ++c) {
    SCOPED_TRACE(static_cast<int>(c));
    std::string text;
    base::appendUtf8(text, c);
    std::string inert, plain;
    json::appendInertString(inert, text);
    json::appendString(plain, text);
    if (c >= 0x7F && c <= 0x9F) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "\"\\u%04x\"", static_cast<unsigned>(c));
      EXPECT_EQ(inert, expected);
    } else {
      EXPECT_EQ(inert, plain);
    }
    for (size_t i = 0; i < inert.size(); ++i) {
      auto b = static_cast<unsigned char>(inert[i]);
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << "raw byte " << int(b);
      if (b == 0xC2 && i + 1 < inert.size()) {
        EXPECT_GE(static_cast<unsigned char>(inert[i + 1]), 0xA0);
      }
    }
    auto read = json::parse(inert);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->text(), text);
  }
  std::string mixed;
  json::appendInertString(mixed,
                          "a\x1b[31m\xC2\x9b"
                          "2Jb\xFF\xC2");
  EXPECT_EQ(mixed, R"("a\u001b[31m\u009b2Jb\ufffd\ufffd")");
}

TEST(JsonWrite, CompactStringMapSortsKeysByBytes) {
  EXPECT_EQ(json::writeCompactStringMap({}), "{}");
  EXPECT_EQ(json::writeCompactStringMap(
                {{"b", "y"}, {"a", "x"}, {"\xC3\xA9", "z"}, {"B", "w"}, {"a<", "1&2"}}),
            "{\"B\":\"w\",\"a\":\"x\",\"a\\u003c\":\"1\\u00262\",\"b\":\"y\",\"\xC3\xA9\":\"z\"}");
}

TEST(JsonRoundTrip, WrittenStringsReadBack) {
  // Every byte value, valid multi-byte forms and a large body: what is read
  // back equals the input with each invalid byte replaced.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string allRead;
  for (int b = 0; b < 128; ++b) allRead += static_cast<char>(b);
  allRead += repeat(kFFFD, 128);

  const std::string chunk = "line <one> & \"two\"\n\t\xE2\x80\xA8\xC3\xA9\xF0\x9F\x98\x80\\";
  const std::string large = repeat(chunk, 5 * 1024 * 1024 / static_cast<int>(chunk.size()));

  struct Case {
    std::string name, text, read;
  };
  const Case cases[] = {
      {"all bytes", all, allRead},
      {"5 MiB", large, large},
      {"5 MiB with a bad byte", large + "\xFF", large + kFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string doc;
    json::appendString(doc, c.text);
    auto v = json::parse(doc);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_TRUE(v->text() == c.read);  // no dump of megabytes on failure
  }
}

}  // namespace
