#include "cli/json_output.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/json.h"

namespace {

base::Timestamp at(const std::string& text) { return base::parseRfc3339(text).value(); }

std::string instanceListJSON(const std::vector<models::Instance>& instances) {
  cli::InstanceListJSON list;
  for (const models::Instance& instance : instances) list.add(instance);
  base::StringOutput out;
  list.writeTo(out);
  return out.str();
}

models::Instance fullInstance() {
  models::Instance i;
  i.ID = 7;
  i.InstanceID = "abcdef0123456789";
  i.UserID = 3;
  i.Name = "blog";
  i.SKUID = 2;
  i.Status = "running";
  i.Error = {"disk full", true};
  i.Tier = "free";
  i.properties = {"c1", 8080, 12, 300, "2024-01-02T03:04:05Z", "h", "e", "s", "ci", "static", "s"};
  i.CreatedAt = at("2024-01-02T03:04:05.25+01:00");
  i.DeletedAt = at("2024-02-03T00:00:00Z");
  return i;
}

const std::string fullInstanceJSON =
    R"({"id":7,"instance_id":"abcdef0123456789","user_id":3,"name":"blog","sku_id":2,)"
    R"("status":"running","error":"disk full","tier":"free","properties":{"container_id":"c1",)"
    R"("port":8080,"active_deployment_id":12,"idle_timeout":300,)"
    R"("last_request_at":"2024-01-02T03:04:05Z","claim_token_hash":"h","claim_expires_at":"e",)"
    R"("service_ref":"s","connection_info":"ci","type":"static","size":"s"},)"
    R"("created_at":"2024-01-02T03:04:05.25+01:00","deleted_at":"2024-02-03T00:00:00Z"})";

// An instance as the service sends one without a name, error or deletion.
const std::string bareInstanceJSON =
    R"({"id":0,"instance_id":"","user_id":0,"name":null,"sku_id":null,"status":"",)"
    R"("error":null,"tier":"","properties":{"container_id":"","port":0,)"
    R"("active_deployment_id":0,"idle_timeout":0,"last_request_at":"","claim_token_hash":"",)"
    R"("claim_expires_at":"","service_ref":"","connection_info":"","type":"","size":""},)"
    R"("created_at":"0001-01-01T00:00:00Z","deleted_at":null})";

TEST(JSONOutput, DocumentsByteForByte) {
  models::Deployment live;
  live.ID = 2;
  live.SiteID = 7;
  live.CommitSHA = "0123456789abcdef";
  live.ImageTag = "img";
  live.ContainerPort = 80;
  live.Status = "live";
  live.BuildLog = {"ok\n", true};
  live.CreatedAt = at("2024-05-06T07:08:09Z");
  live.FinishedAt = {at("2024-05-06T07:08:10-05:00"), true};
  models::Deployment pending;
  pending.ID = -1;
  pending.FinishedAt = {at("2024-05-06T07:08:10Z"), false};  // not valid: no time

  struct Case {
    std::string name;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"empty list", instanceListJSON({}), "[]\n"},
      {"list", instanceListJSON({fullInstance(), models::Instance{}}),
       "[" + fullInstanceJSON + "," + bareInstanceJSON + "]\n"},
      {"instance reply",
       cli::instanceReplyJSON(fullInstance(), "https://blog.h", "git@git.h:x.git"),
       R"({"instance":)" + fullInstanceJSON +
           R"(,"url":"https://blog.h","git_url":"git@git.h:x.git"})" + "\n"},
      {"deleted", cli::deletedJSON("my \"site\""),
       R"({"identifier":"my \"site\"","deleted":true})"
       "\n"},
      {"empty deployments", cli::deploymentListJSON({}), "[]\n"},
      {"deployments", cli::deploymentListJSON({live, pending}),
       R"([{"id":2,"instance_id":7,"commit_sha":"0123456789abcdef","image_tag":"img",)"
       R"("container_port":80,"status":"live","build_log":"ok\n",)"
       R"("created_at":"2024-05-06T07:08:09Z","finished_at":"2024-05-06T07:08:10-05:00"},)"
       R"({"id":-1,"instance_id":0,"commit_sha":"","image_tag":"","container_port":0,)"
       R"("status":"","build_log":null,"created_at":"0001-01-01T00:00:00Z","finished_at":null}])"
       "\n"},
      {"logs", cli::logsJSON("blog", 42, {"line 1\nline 2", "live"}),
       R"({"identifier":"blog","deployment_id":42,"status":"live","logs":"line 1\nline 2"})"
       "\n"},
      {"whoami", cli::whoamiJSON("127.0.0.1:8080", "a@b.c", "PLOVEX_KEY"),
       R"({"host":"127.0.0.1:8080","email":"a@b.c","source":"PLOVEX_KEY"})"
       "\n"},
      {"anonymous deploy", cli::deployJSON({"https://x/", "h", 3, 1024, "ct", ""}),
       R"({"url":"https://x/","host":"h","files":3,"bytes":1024,"claim_token":"ct","site":null})"
       "\n"},
      {"signed-in deploy",
       cli::deployJSON(
           {"https://x/", "h", 1, 0, "", R"({"id":7,"tags":["\u001b",1.5e3,true,null]})"}),
       R"({"url":"https://x/","host":"h","files":1,"bytes":0,"claim_token":null,)"
       R"("site":{"id":7,"tags":["\u001b",1.5e3,true,null]}})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
    ASSERT_TRUE(c.got.ends_with("\n"));
    auto parsed = json::parse(c.got);
    EXPECT_TRUE(parsed) << parsed.error().message();
  }
}

TEST(JSONOutput, DryRunListsEveryJudgedEntry) {
  cli::WalkReport report;
  const auto none = cli::Secret::None;
  report.entries = {{"a.txt", false, true, 5, cli::LeftOut::No, none, 0},
                    {".env", false, false, 0, cli::LeftOut::SkippedName, none, 0},
                    {"node_modules", true, false, 0, cli::LeftOut::SkippedName, none, 0},
                    {"img.png", false, true, 2048, cli::LeftOut::Binary, none, 0},
                    {"k.pem", false, true, 40, cli::LeftOut::No, cli::Secret::PrivateKey, 3}};
  report.fileCount = 2;
  report.totalSize = 45;
  std::string skipped(cli::leftOutReason(cli::LeftOut::SkippedName));
  std::string binary(cli::leftOutReason(cli::LeftOut::Binary));
  EXPECT_EQ(
      cli::dryRunJSON(report),
      R"({"entries":[{"name":"a.txt","directory":false,"size":5,"left_out":null,"secret":null},)"
      R"({"name":".env","directory":false,"size":null,"left_out":")" +
          skipped +
          R"(","secret":null},{"name":"node_modules","directory":true,"size":null,"left_out":")" +
          skipped +
          R"(","secret":null},{"name":"img.png","directory":false,"size":2048,"left_out":")" +
          binary +
          R"(","secret":null},{"name":"k.pem","directory":false,"size":40,"left_out":null,)"
          R"("secret":{"kind":"private key","line":3}}],)"
          R"("files":2,"bytes":45,"max_files":100,"max_bytes":5242880})"
          "\n");
  EXPECT_EQ(cli::dryRunJSON({}),
            R"({"entries":[],"files":0,"bytes":0,"max_files":100,"max_bytes":5242880})"
            "\n");
}

TEST(JSONOutput, ServiceTextIsInertAndReadsBack) {
  // Texts from the service may hold terminal controls and bytes that are not
  // UTF-8; the document holds none of them raw and still parses.
  models::Instance hostile;
  hostile.Name =
      "\x1b]0;owned\x07\xC2\x9b"
      "31m\x7f";
  hostile.Status = "bad\xFF";
  std::string doc = instanceListJSON({hostile});
  for (unsigned char b : doc.substr(0, doc.size() - 1)) {
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << int(b);
  }
  EXPECT_EQ(doc.find("\xC2\x9b"), std::string::npos);
  auto parsed = json::parse(doc);
  ASSERT_TRUE(parsed) << parsed.error().message();
  const json::Value& first = parsed->items()[0];
  std::map<std::string_view, std::string_view> texts;
  for (const json::Member& m : first.members()) texts[m.key] = m.value.text();
  EXPECT_EQ(texts["name"], *hostile.Name);
  EXPECT_EQ(texts["status"], "bad\xEF\xBF\xBD");
}

}  // namespace
