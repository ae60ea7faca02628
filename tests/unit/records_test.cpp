/*
 * Checks how JSON documents become Instance, Deployment and User records. Instance tests go
 * through instanceFrom(), which parses and decodes in one step, while the last test calls the
 * decoders directly. Together they set the line between absent or null values, which are accepted
 * and give zero values or empty optionals, and values of the wrong kind, which fail the whole
 * record.
 */
#include "models/records.h"

#include <gtest/gtest.h>

#include "base/json.h"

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

}  // namespace
