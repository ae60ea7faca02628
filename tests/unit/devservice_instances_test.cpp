/*
 * Checks the instance and deployment routes of the API over HTTP with two accounts: creating,
 * listing, looking up, renaming and deleting instances, and reading deployment lists and logs. An
 * instance comes from a POST or from a deploy that names no site, and the tests then address it by
 * its full id, by the first eight characters of that id or by its name. Times can be compared
 * exactly because they start from a fixed moment and are moved on with advance(), and record ids
 * because they count up from 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "devservice_fixture.h"

namespace {

using devservice_test::errorOf;
using devservice_test::json;
using devservice_test::kApiKey;
using devservice_test::kOtherKey;
using devservice_test::kStartTime;
using devservice_test::shortIdOf;
using devservice_test::TestService;

TEST(DevServiceInstances, CreateListGetRenameDelete) {
  TestService service;
  auto created = service.post("/api/v1/instances", "", kApiKey);
  ASSERT_EQ(created->status, 200) << created->body;
  nlohmann::json reply = json(created);
  std::string instanceId = reply["instance"]["instance_id"].get<std::string>();
  ASSERT_EQ(instanceId.size(), 16u);
  EXPECT_EQ(instanceId.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string shortId = instanceId.substr(0, 8);
  // The record byte for byte: the client decodes these shapes strictly.
  EXPECT_EQ(
      created->body,
      R"({"instance":{"id":1,"instance_id":")" + instanceId +
          R"(","user_id":1,"name":null,"status":"running","error":{"String":"","Valid":false},)"
          R"("tier":"free","properties":{"type":"static"},"created_at":")" +
          kStartTime + R"("},"git_url":"git@git.127.0.0.1:)" + std::to_string(service.port()) +
          ":" + shortId + R"(.git"})");

  // One minute on from 22:44:07 gives 22:45:07, the created_at expected of the second instance
  // below.
  service.advance(60);
  std::string second =
      json(service.post("/api/v1/instances", "", kApiKey))["instance"]["instance_id"];
  auto listed = json(service.get("/api/v1/instances", kApiKey));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["instance_id"], instanceId);
  EXPECT_EQ(listed[1]["instance_id"], second);
  EXPECT_EQ(listed[1]["created_at"], "2026-12-15T22:45:07Z");

  auto renamed = service.patch("/api/v1/instances/" + shortId, R"({"name":"my-blog"})", kApiKey);
  ASSERT_EQ(renamed->status, 200) << renamed->body;
  EXPECT_EQ(json(renamed)["name"], "my-blog");
  // All three identifiers have to reach the same record. The bodies are compared as raw text, so a
  // GET and a PATCH also have to write the record in the same form.
  for (const std::string& identifier : {shortId, instanceId, std::string("my-blog")}) {
    SCOPED_TRACE(identifier);
    auto found = service.get("/api/v1/instances/" + identifier, kApiKey);
    ASSERT_EQ(found->status, 200);
    EXPECT_EQ(found->body, renamed->body);
  }

  auto deleted = service.del("/api/v1/instances/my-blog", kApiKey);
  EXPECT_EQ(deleted->status, 204);
  EXPECT_EQ(deleted->body, "");
  auto gone = service.get("/api/v1/instances/my-blog", kApiKey);
  EXPECT_EQ(gone->status, 404);
  EXPECT_EQ(errorOf(gone), "instance not found: my-blog");
  // Deleting by name removes the instance itself, so its short id is gone too and only the second
  // instance remains in the list.
  EXPECT_EQ(service.del("/api/v1/instances/" + shortId, kApiKey)->status, 404);
  EXPECT_EQ(json(service.get("/api/v1/instances", kApiKey)).size(), 1u);
  // The name is free again once its instance is gone.
  EXPECT_EQ(service.patch("/api/v1/instances/" + second, R"({"name":"my-blog"})", kApiKey)->status,
            200);
}

TEST(DevServiceInstances, RenameChecksTheName) {
  TestService service;
  std::string mine =
      json(service.post("/api/v1/instances", "", kApiKey))["instance"]["instance_id"];
  std::string other =
      json(service.post("/api/v1/instances", "", kOtherKey))["instance"]["instance_id"];
  // This name belongs to another account's instance. A row below expects it to be taken, so the
  // test cannot go on if the rename fails.
  ASSERT_EQ(service.patch("/api/v1/instances/" + other, R"({"name":"taken"})", kOtherKey)->status,
            200);
  struct Case {
    std::string body;
    int status;
    std::string error;  // empty: accepted
  };
  // A name of 63 characters passes and one of 64 fails. Names are unique across accounts, and
  // another instance's short id is refused as well: its eight hex digits would pass the character
  // rules, but a lookup by that text could then mean either instance.
  const Case cases[] = {
      {R"({"name":"site-2"})", 200, ""},
      {R"({"name":")" + std::string(63, 'a') + R"("})", 200, ""},
      {R"({"name":""})", 400, "name must be 1 to 63 characters long, got 0"},
      {R"({"name":")" + std::string(64, 'a') + R"("})", 400,
       "name must be 1 to 63 characters long, got 64"},
      {R"({"name":"Blog"})", 400,
       R"(name "Blog" may contain only lower-case letters, digits and hyphens)"},
      {R"({"name":"my blog"})", 400,
       R"(name "my blog" may contain only lower-case letters, digits and hyphens)"},
      {R"({"name":"my_blog"})", 400,
       R"(name "my_blog" may contain only lower-case letters, digits and hyphens)"},
      {R"({"name":"-blog"})", 400, R"(name "-blog" must not start or end with a hyphen)"},
      {R"({"name":"blog-"})", 400, R"(name "blog-" must not start or end with a hyphen)"},
      {R"({"name":"taken"})", 400, R"(name "taken" is already taken)"},
      {R"({"name":")" + other.substr(0, 8) + R"("})", 400,
       R"(name ")" + other.substr(0, 8) + R"(" is already taken)"},
      {R"({"name":5})", 400, "name must be a string"},
      {R"({})", 400, "name is required"},
      {R"(["x"])", 400, "request body must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto result = service.patch("/api/v1/instances/" + mine, c.body, kApiKey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    if (c.error.empty()) {
      EXPECT_EQ(json(result)["name"], nlohmann::json::parse(c.body)["name"]);
    } else {
      EXPECT_EQ(errorOf(result), c.error);
    }
  }
}

TEST(DevServiceInstances, OthersInstancesAndMissingTokens) {
  TestService service;
  std::string foreign =
      json(service.post("/api/v1/instances", "", kOtherKey))["instance"]["instance_id"];
  std::string unowned = shortIdOf(service.deploy({{"index.html", "x"}})["site"]);
  std::string mine =
      json(service.post("/api/v1/instances", "", kApiKey))["instance"]["instance_id"];

  // Instances of another account, by full and by short id, and one deployed without a key get the
  // same answer as an instance that does not exist, so the reply does not tell a caller that the
  // id is in use. The five requests cover reading, renaming, deleting, the deployment list and a
  // log.
  for (const std::string& identifier : {foreign, foreign.substr(0, 8), unowned}) {
    SCOPED_TRACE(identifier);
    std::string path = "/api/v1/instances/" + identifier;
    std::string error = "instance not found: " + identifier;
    EXPECT_EQ(errorOf(service.get(path, kApiKey)), error);
    EXPECT_EQ(errorOf(service.patch(path, R"({"name":"mine-now"})", kApiKey)), error);
    EXPECT_EQ(errorOf(service.del(path, kApiKey)), error);
    EXPECT_EQ(errorOf(service.get(path + "/deployments", kApiKey)), error);
    EXPECT_EQ(errorOf(service.get(path + "/deployments/1/logs", kApiKey)), error);
  }
  // The owner's view shows that the refused PATCH and DELETE changed nothing: the instance is
  // still there and its name still null.
  auto untouched = service.get("/api/v1/instances/" + foreign, kOtherKey);
  ASSERT_EQ(untouched->status, 200);
  EXPECT_TRUE(json(untouched)["name"].is_null());

  // One encoded segment: "a/b" is an identifier that matches nothing, and
  // never the deployments route.
  EXPECT_EQ(errorOf(service.get("/api/v1/instances/a%2Fdeployments", kApiKey)),
            "instance not found: a/deployments");
  // With nothing after the slash the identifier is empty and matches no instance; the path is not
  // taken for the list route.
  EXPECT_EQ(errorOf(service.get("/api/v1/instances/", kApiKey)), "instance not found: ");

  const std::string paths[] = {"/api/v1/me", "/api/v1/instances", "/api/v1/instances/" + mine,
                               "/api/v1/instances/" + mine + "/deployments"};
  for (const std::string& path : paths) {
    // A missing token and a wrong one both get 401 with the same challenge header, but with
    // different error texts.
    for (const std::string& token : {std::string(), std::string("not-a-key")}) {
      SCOPED_TRACE(path + " [" + token + "]");
      auto result = service.get(path, token);
      EXPECT_EQ(result->status, 401);
      EXPECT_EQ(result->get_header_value("WWW-Authenticate"), "Bearer realm=\"plovex\"");
      EXPECT_EQ(errorOf(result), token.empty() ? "authentication required: send \"Authorization: "
                                                 "Bearer <API key or token>\""
                                               : "invalid API key or token");
    }
  }
  // A valid key does not help under the Basic scheme; the header has to say Bearer.
  auto basic =
      service.http().Get("/api/v1/me", {{"Authorization", std::string("Basic ") + kApiKey}});
  EXPECT_EQ(basic->status, 401);
  EXPECT_EQ(service.post("/api/v1/instances", "")->status, 401);
  EXPECT_EQ(service.del("/api/v1/instances/" + mine)->status, 401);
}

TEST(DevServiceInstances, DeploymentsNewestFirstWithLogs) {
  TestService service;
  nlohmann::json first = service.deploy({{"index.html", "one"}}, kApiKey);
  std::string shortId = shortIdOf(first["site"]);
  service.advance(10);
  service.deploy({{"index.html", "two"}, {"b.css", "x{}"}}, kApiKey, shortId);
  // Deployment ids count across instances: the first site gets 1, 2 and 4, and this deploy takes
  // 3. The first site's list therefore runs 4, 2, 1, and asking that site for number 3 has to
  // fail.
  std::string elsewhere = shortIdOf(service.deploy({{"index.html", "z"}}, kApiKey)["site"]);
  service.advance(10);
  service.deploy({{"index.html", "three"}}, kApiKey, shortId);

  auto listed = service.get("/api/v1/instances/" + shortId + "/deployments", kApiKey);
  ASSERT_EQ(listed->status, 200);
  nlohmann::json list = json(listed);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["id"], 4);
  EXPECT_EQ(list[1]["id"], 2);
  EXPECT_EQ(list[2]["id"], 1);
  EXPECT_EQ(list[0]["status"], "live");
  EXPECT_EQ(list[1]["status"], "superseded");
  EXPECT_EQ(list[2]["status"], "superseded");
  std::string url = first["url"];
  // ordered_json keeps the keys in the order received; plain json would sort them and hide a
  // change of order. Entry 1 is deployment 2, made ten seconds after the start, hence 22:44:17.
  // Its 6 bytes are the contents "two" and "x{}" of 3 bytes each, without the file names. The
  // published address is still that of the first deploy, as the site keeps it.
  EXPECT_EQ(nlohmann::ordered_json::parse(listed->body)[1].dump(),
            R"({"id":2,"instance_id":)" + first["site"]["id"].dump() +
                R"(,"commit_sha":"","image_tag":"","container_port":0,)"
                R"("status":"superseded","build_log":{"String":"Received 2 files )"
                R"((6 bytes)\nPublished to )" +
                url +
                R"(\n","Valid":true},"created_at":"2026-12-15T22:44:17Z",)"
                R"("finished_at":{"Time":"2026-12-15T22:44:17Z","Valid":true}})");
  EXPECT_EQ(json(service.get("/api/v1/instances/" + shortId,
                             kApiKey))["properties"]["active_deployment_id"],
            4);

  auto logs = service.get("/api/v1/instances/" + shortId + "/deployments/1/logs", kApiKey);
  ASSERT_EQ(logs->status, 200);
  EXPECT_EQ(json(logs),
            (nlohmann::json{{"logs", "Received 1 file (3 bytes)\nPublished to " + url + "\n"},
                            {"status", "superseded"}}));

  struct Case {
    std::string number;
    std::string error;
  };
  // Text that is not a whole number, or one too large for 64 bits, gets the same 404 as an unused
  // id, with the text echoed as it was sent.
  const Case cases[] = {
      {"3", "deployment not found: 3"},  // another instance's
      {"99", "deployment not found: 99"},
      {"0", "deployment not found: 0"},
      {"-1", "deployment not found: -1"},
      {"abc", "deployment not found: abc"},
      {"1.0", "deployment not found: 1.0"},
      {"99999999999999999999", "deployment not found: 99999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto result =
        service.get("/api/v1/instances/" + shortId + "/deployments/" + c.number + "/logs", kApiKey);
    EXPECT_EQ(result->status, 404);
    EXPECT_EQ(errorOf(result), c.error);
  }
  EXPECT_EQ(json(service.get("/api/v1/instances/" + elsewhere + "/deployments", kApiKey)).size(),
            1u);
}

}  // namespace
