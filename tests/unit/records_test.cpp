#include "models/records.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/try.h"

namespace {

// Parse and decode errors come back alike, so a caller that expects failure must pass well-formed
// JSON for the decoder to be what refuses it.
base::Result<models::Instance> instanceFrom(const std::string& document) {
  auto value = json::parse(document);
  if (!value) return base::fail(value.error());
  models::Instance instance;
  if (auto decoded = models::decodeInstance(*value, instance); !decoded) {
    return base::fail(decoded.error());
  }
  return instance;
}

TEST(Records, InstanceDecodesItsShapes) {
  auto i = instanceFrom(R"({
    "id": 7, "instance_id": "a1b2c3d4e5f6", "user_id": 3, "name": "blog", "sku_id": null,
    "status": "running", "error": {"String": "boom", "Valid": true}, "tier": "free",
    "properties": {"active_deployment_id": 42, "type": "static"},
    "created_at": "2024-03-05T23:59:59.5-08:00", "claimed_by": 9, "DELETED_AT": null})");
  ASSERT_TRUE(i) << i.error().message();
  EXPECT_EQ(i->ID, 7);
  EXPECT_EQ(i->ShortID(), "a1b2c3d4");
  EXPECT_EQ(i->Name, std::optional<std::string>("blog"));
  EXPECT_FALSE(i->SKUID.has_value());
  EXPECT_EQ(i->Error.String, "boom");
  EXPECT_TRUE(i->Error.Valid);
  EXPECT_EQ(i->properties.ActiveDeploymentID, 42);
  // The time is shown in the offset it was written with: 23:59 on 5 March, although in UTC it is
  // already 07:59 on 6 March. The 59.5 seconds are cut off, not rounded up.
  EXPECT_EQ(base::shortTime(i->CreatedAt), "2024-03-05 23:59");
  EXPECT_EQ(i->CreatedAt.offsetSeconds, -8 * 3600);
  EXPECT_FALSE(i->DeletedAt.has_value());
}

TEST(Records, DerivedNames) {
  struct Case {
    std::string document;
    std::string shortID;
    bool custom;
    std::string display;
  };
  // An absent, null or empty name is not a custom one, and the display name falls back to the
  // short ID. A custom name is kept as it is, outer spaces included. The last row also shows that
  // keys match regardless of case; each of its letters takes two bytes, so eight bytes hold four
  // of the five.
  const Case cases[] = {
      {R"({"instance_id":"abcdefghijkl"})", "abcdefgh", false, "abcdefgh"},
      {R"({"instance_id":"abcdefgh","name":null})", "abcdefgh", false, "abcdefgh"},
      {R"({"instance_id":"abc","name":""})", "abc", false, "abc"},
      {R"({"instance_id":"","name":" My Site "})", "", true, " My Site "},
      {R"({"INSTANCE_ID":"\u00e9\u00e9\u00e9\u00e9\u00e9"})", "\u00e9\u00e9\u00e9\u00e9", false,
       "\u00e9\u00e9\u00e9\u00e9"},  // 8 bytes, not 8 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto i = instanceFrom(c.document);
    ASSERT_TRUE(i) << i.error().message();
    EXPECT_EQ(i->ShortID(), c.shortID);
    EXPECT_EQ(i->HasCustomName(), c.custom);
    EXPECT_EQ(i->DisplayName(), c.display);
  }
}

TEST(Records, MissingKeysGiveZeroValues) {
  auto i = instanceFrom("{}");
  ASSERT_TRUE(i);
  EXPECT_EQ(i->properties.ActiveDeploymentID, 0);
  EXPECT_EQ(base::shortTime(i->CreatedAt), "0001-01-01 00:00");
  EXPECT_FALSE(i->Error.Valid);
  // A bare null is accepted as a whole document and decodes like "{}", unlike the array and the
  // string refused in the next test.
  auto nullDoc = instanceFrom("null");
  ASSERT_TRUE(nullDoc);
  EXPECT_EQ(nullDoc->InstanceID, "");
}

TEST(Records, WrongKindsFailTheWholeRecord) {
  // Nothing is coerced: "7" is no integer and 1.5 is not truncated. 9223372036854775808 is 2^63,
  // one more than a signed 64-bit integer can hold.
  for (std::string bad : {R"({"error":"bare text"})", R"({"id":1.5})", R"({"id":"7"})",
                          R"({"id":9223372036854775808})", R"({"properties":[]})", R"({"name":5})",
                          R"({"created_at":"yesterday"})", R"({"created_at":5})",
                          R"({"error":{"Valid":"yes"}})", R"([])", R"("text")"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(instanceFrom(bad));
  }
}

TEST(Records, DeploymentAndUser) {
  auto value = json::parse(R"({"id":-4,"instance_id":12,"commit_sha":"0123456789abcdef",
    "status":"live","build_log":{"String":"ok","Valid":true},
    "created_at":"2026-01-02T03:04:05Z","finished_at":{"Time":"garbage-ignored?","Valid":false}})");
  ASSERT_TRUE(value);
  models::Deployment d;
  // "Time" must still be a timestamp when present, even if Valid is false.
  EXPECT_FALSE(models::decodeDeployment(*value, d));

  auto good = json::parse(R"({"id":-4,"instance_id":12,"status":"live",
    "finished_at":{"Time":"0001-01-01T00:00:00Z","Valid":false}})");
  ASSERT_TRUE(good);
  // A fresh record, so nothing the failed decode may have left in d can affect these checks.
  models::Deployment d2;
  ASSERT_TRUE(models::decodeDeployment(*good, d2));
  EXPECT_EQ(d2.ID, -4);
  // The key "instance_id" is a number here and lands in SiteID, whereas in an Instance the same
  // key holds a string.
  EXPECT_EQ(d2.SiteID, 12);
  EXPECT_FALSE(d2.FinishedAt.Valid);

  // The document carries a "password_hash" key as well, which must not make decoding fail.
  auto user =
      json::parse(R"({"id":1,"email":"a@b.c","password_hash":"x","has_payment_method":true})");
  ASSERT_TRUE(user);
  models::User u;
  ASSERT_TRUE(models::decodeUser(*user, u));
  EXPECT_EQ(u.Email, "a@b.c");
  EXPECT_TRUE(u.HasPaymentMethod);
}

// A list read the two ways the client has: parsed into values and decoded
// (as whole replies are), or decoded straight from its text as it arrives
// in pieces of `pieceSize` bytes (as lists are). Each gives the records and
// then the failure, if any.
template <class T>
struct ListRead {
  std::vector<T> records;
  std::string failure;
  bool operator==(const ListRead&) const = default;
};

template <class T>
ListRead<T> fromValues(std::string_view doc, const json::RecordFields& fields) {
  ListRead<T> read;
  auto ok = json::forEachElement(doc, [&](const json::Value& item) -> base::Result<void> {
    T record;
    PLOVEX_TRY(json::decodeRecord(item, fields, record));
    read.records.push_back(record);
    return {};
  });
  if (!ok) read.failure = ok.error().message();
  return read;
}

template <class T>
ListRead<T> fromText(std::string_view doc, const json::RecordFields& fields, size_t pieceSize) {
  ListRead<T> read;
  // One record for every element, as the client keeps it: what an element
  // leaves unset must not keep the value the one before it gave.
  T record;
  json::ArrayStream stream(json::RecordList{fields, [&record]() -> void* { return &record; },
                                            [&](base::Result<void> decoded) -> base::Result<void> {
                                              PLOVEX_TRY(decoded);
                                              read.records.push_back(record);
                                              return {};
                                            }});
  for (size_t at = 0; at < doc.size(); at += pieceSize) stream.feed(doc.substr(at, pieceSize));
  if (auto ok = stream.finish(); !ok) read.failure = ok.error().message();
  return read;
}

TEST(Records, ClearedRecordsAreAsMadeAfresh) {
  // Lists reuse one record, cleared between elements: every field its table
  // decodes must come back to its default.
  auto instance = instanceFrom(R"({"id":7,"instance_id":"a1b2c3d4e5f6a1b2c3d4e5f6","user_id":3,
    "name":"blog","sku_id":4,"status":"running","error":{"String":"boom","Valid":true},
    "tier":"free","properties":{"container_id":"c","port":1,"active_deployment_id":2,
    "idle_timeout":3,"last_request_at":"l","claim_token_hash":"h","claim_expires_at":"e",
    "service_ref":"s","connection_info":"i","type":"t","size":"z"},
    "created_at":"2024-03-05T23:59:59Z","deleted_at":"2024-03-06T00:00:00Z"})");
  ASSERT_TRUE(instance) << instance.error().message();
  json::clearRecord(models::instanceRecord, &*instance);
  EXPECT_EQ(*instance, models::Instance());

  auto value = json::parse(R"({"id":1,"instance_id":2,"commit_sha":"abc","image_tag":"t",
    "container_port":3,"status":"live","build_log":{"String":"ok","Valid":true},
    "created_at":"2026-01-02T03:04:05Z","finished_at":{"Time":"2026-01-02T03:04:06Z","Valid":true}})");
  ASSERT_TRUE(value);
  models::Deployment deployment;
  ASSERT_TRUE(models::decodeDeployment(*value, deployment));
  json::clearRecord(models::deploymentRecord, &deployment);
  EXPECT_EQ(deployment, models::Deployment());
}

TEST(Records, ListsDecodedFromTheirTextAsFromParsedValues) {
  // Every element shape the decoders know, good and bad: each must give the
  // same records and the same first failure both ways, whatever the pieces.
  const std::string instance =
      R"({"id":7,"instance_id":"a1b2c3d4e5f6","user_id":3,"name":"blog","sku_id":null,)"
      R"("status":"running","error":{"String":"boom","Valid":true},"tier":"free",)"
      R"("properties":{"active_deployment_id":42,"type":"static","port":0},)"
      R"("created_at":"2024-03-05T23:59:59.5-08:00","deleted_at":null})";
  // The keys in the fields' order, as the service writes them, with other
  // values; then elements with a prefix of those keys, which leave the rest
  // unset; then keys past the end that come round again and set fields once
  // more (a nested record merging).
  const std::string other =
      R"({"id":8,"instance_id":"ffff","user_id":4,"name":"shop","sku_id":2,)"
      R"("status":"stopped","error":{"String":"e","Valid":true},"tier":"pro",)"
      R"("properties":{"container_id":"c1","port":80},)"
      R"("created_at":"2025-01-01T00:00:00Z","deleted_at":"2025-01-02T00:00:00Z")";
  const std::string nullError =
      R"({"id":2,"instance_id":"a","user_id":1,"name":"n","sku_id":null,"status":"s","error":null})";
  const std::string emptyError =
      R"({"id":3,"instance_id":"b","user_id":1,"name":"n","sku_id":null,"status":"s",)"
      R"("error":{},"tier":"t","properties":{"container_id":"x"}})";
  const std::string prefixes = nullError + "," + emptyError + R"(,{"id":1})";
  const std::string roundAgain =
      other + R"(,"id":9,"instance_id":"g","user_id":5,"name":null,"sku_id":null,"status":"x",)" +
      R"("error":{"String":"f"},"tier":"t","properties":{}},)" + other +
      R"(,"id":9,"instance_id":"g","user_id":5,"name":"m","sku_id":3,"status":"x","error":null})";
  // An element written with spaces, as the service writes them, and copies
  // of it unlike it at one place between a value and the next: the quick
  // way learns those places from the elements before and must see each
  // difference, then learn the element's way again.
  const std::string spaced =
      R"({"id": 7, "instance_id": "a1b2", "user_id": 3, "name": "blog", "sku_id": null, )"
      R"("status": "running", "error": {"String": "boom", "Valid": true}, "tier": "free", )"
      R"("properties": {"container_id": "c", "port": 1, "active_deployment_id": 2}, )"
      R"("created_at": "2024-03-05T23:59:59Z"})";
  auto unlike = [&spaced](std::string_view from, std::string_view to) {
    std::string element = spaced;
    element.replace(element.find(from), from.size(), to);
    return element;
  };
  const std::string unlikeElements[] = {
      // Another key of the same length, at the start of a gap and past its
      // first sixteen bytes.
      unlike(R"(, "name": )", R"(, "nama": )"),
      unlike(R"(, "active_deployment_id": )", R"(, "active_deployment_ix": )"),
      // Other white space, more of it, none, and a gap too long to learn.
      unlike(R"("name": )", R"("name":  )"),
      unlike(R"(, "status": )", ",\t\"status\":\t"),
      unlike(R"(, "tier": )", ",\n  \"tier\": "),
      unlike(R"("boom", "Valid")", R"("boom","Valid")"),
      unlike(R"(, "active_deployment_id": )",
             "," + std::string(40, ' ') + R"("active_deployment_id": )"),
      // A key out of its place, and one that a gap of another object holds
      // at the same place, of a field of the same kind ("status" is
      // learned as the record's sixth; "claim_token_hash" is the sixth of
      // "properties").
      unlike(R"("status": "running", "error")", R"("status": "running", "tier": "x", "error")"),
      unlike(
          R"("active_deployment_id": 2})",
          R"("active_deployment_id": 2, "idle_timeout": 3, "last_request_at": "l", "status": "x"})"),
  };
  std::string unlikeList = "[" + spaced + "," + spaced;
  for (const std::string& element : unlikeElements) unlikeList += "," + element + "," + spaced;
  unlikeList += "]";
  const std::string instanceDocs[] = {
      unlikeList,
      "[" + spaced + "," + unlike(R"("user_id": 3)", "\"user_id\": \x01") + "]",
      "[" + instance + "," + instance + "]",
      "[" + instance + "," + prefixes + "," + other + "}," + prefixes + "," + roundAgain + "]",
      "[" + other + "}," + instance + "," + other + "}," + roundAgain + "," + prefixes + "]",
      "[" + other + "}," + emptyError + "," + other + "}," + nullError + "]",
      "[" + instance + R"(,null,{},{"NAME":"x","Instance_ID":"y","extra":[1,{"a":[]}]}])",
      R"([{"name":"a","name":null},{"sku_id":5,"sku_id":null},{"deleted_at":"2024-01-01T00:00:00Z"}])",
      R"([{"n\u0061me":"\u00e9\ud83d\ude00\t","status":"a\"b","error":{"String":"\u0000"}}])",
      R"([{"error":{"Valid":true},"error":{"String":"kept"},"properties":{},"properties":{"port":1}}])",
      "[{\"name\":\"bad \xff\xc3 bytes\"}]",
      R"([{"id":1},{"id":1.5}])",
      R"([{"id":"7"}])",
      R"([{"id":9223372036854775808}])",
      R"([{"id":-9223372036854775808,"user_id":-0}])",
      R"([{"properties":[]}])",
      R"([{"error":"bare text"}])",
      R"([{"name":5}])",
      R"([{"created_at":"yesterday"}])",
      R"([{"created_at":5}])",
      R"([{"deleted_at":true}])",
      R"([{"error":{"Valid":"yes"}}])",
      R"([{"properties":{"port":true}}])",
      R"([[]])",
      R"(["text"])",
      R"([5,{"id":}])",
      R"([{"id":"x"},{"id":1} {"id":2}])",
      R"([{"id":1,"name":"a"  "status":"b"}])",
      R"([{"id":1,"properties":{"port":1]}])",
      R"([{"id":1,"name":"unterminated)",
      R"([{"name":"a\x"}])",
      R"([{"id":1}] trailing)",
      R"({"id":1})",
      R"("[")",
      R"(null)",
      "",
      "[" + std::string(600, '[') + std::string(600, ']') + "]",
      R"([{"properties":)" + std::string(600, '{') + "}]",
  };
  for (const std::string& doc : instanceDocs) {
    SCOPED_TRACE(doc.substr(0, 200));
    auto values = fromValues<models::Instance>(doc, models::instanceRecord);
    for (size_t pieceSize : {1, 2, 3, 7, 64, 4096}) {
      SCOPED_TRACE(pieceSize);
      EXPECT_EQ(fromText<models::Instance>(doc, models::instanceRecord, pieceSize), values);
    }
  }

  const std::string deploymentDocs[] = {
      R"([{"id":-4,"instance_id":12,"commit_sha":"0123456789abcdef","status":"live",)"
      R"("build_log":{"String":"ok","Valid":true},"created_at":"2026-01-02T03:04:05Z",)"
      R"("finished_at":{"Time":"2026-01-02T03:04:06Z","Valid":true}}])",
      R"([{"finished_at":{"Time":"garbage","Valid":false}}])",
      R"([{"finished_at":{"Time":null,"Valid":null}},{"build_log":null}])",
  };
  for (const std::string& doc : deploymentDocs) {
    SCOPED_TRACE(doc);
    auto values = fromValues<models::Deployment>(doc, models::deploymentRecord);
    for (size_t pieceSize : {1, 5, 4096}) {
      SCOPED_TRACE(pieceSize);
      EXPECT_EQ(fromText<models::Deployment>(doc, models::deploymentRecord, pieceSize), values);
    }
  }
}

}  // namespace
