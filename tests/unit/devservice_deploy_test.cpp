/*
 * Drives a dev server running in this process over loopback HTTP and checks what becomes of a
 * deploy: who owns it, which host names and paths serve its files, and what it costs in storage.
 * Each test starts a TestService of its own, so instance ids, deployment ids and stored bytes
 * begin afresh and can be compared with exact numbers. Deploys go to the JSON API, and the files
 * are then read back with getAt, which puts the site's name in the Host header. Refused requests
 * are checked for status and exact error text, and often also for having left nothing behind. No
 * test here moves the fixture's clock, so they all rely on a deploy being live as soon as its
 * reply arrives.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/deploy_request.h"
#include "devservice_fixture.h"

namespace {

using devservice_test::deployBody;
using devservice_test::errorOf;
using devservice_test::Files;
using devservice_test::json;
using devservice_test::kApiKey;
using devservice_test::kOtherKey;
using devservice_test::shortIdOf;
using devservice_test::TestService;

// Follows one claim token through its life: handed out by a deploy without a key, refused to a
// caller without a key, spent by the first account, then dead for the second. The order matters,
// since each step depends on the state the one before left.
TEST(DevServiceDeploy, AnonymousDeployIsClaimedOnce) {
  TestService service;
  nlohmann::json reply = service.deploy({{"index.html", "<h1>hi</h1>"}});
  std::string shortId = shortIdOf(reply["site"]);
  EXPECT_EQ(reply["url"],
            "http://" + shortId + ".localhost:" + std::to_string(service.port()) + "/");
  EXPECT_EQ(reply["site"]["user_id"], 0);
  std::string token = reply["claim_token"].get<std::string>();
  // No character outside lowercase hex may occur. Together with the next check that means at least
  // 32 hex digits, or 128 bits if all of them are random.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_GE(token.size(), 32u);

  // Unowned: nobody sees it until it is claimed.
  EXPECT_EQ(service.get("/api/v1/instances/" + shortId, kApiKey)->status, 404);
  std::string claimBody = nlohmann::json{{"claim_token", token}}.dump();
  // A claim needs an account to give the site to. This refusal must not use up the token, because
  // the same body has to succeed in the next request.
  EXPECT_EQ(service.post("/api/v1/claim", claimBody)->status, 401);

  auto claimed = service.post("/api/v1/claim", claimBody, kApiKey);
  ASSERT_EQ(claimed->status, 200) << claimed->body;
  EXPECT_EQ(json(claimed)["instance"]["user_id"], 1);
  // Claiming changes the owner and nothing else: the instance id and the URL stay those of the
  // anonymous deploy, so links already handed out keep working.
  EXPECT_EQ(json(claimed)["instance"]["instance_id"], reply["site"]["instance_id"]);
  EXPECT_EQ(json(claimed)["url"], reply["url"]);
  EXPECT_EQ(service.get("/api/v1/instances/" + shortId, kApiKey)->status, 200);

  auto again = service.post("/api/v1/claim", claimBody, kOtherKey);
  EXPECT_EQ(again->status, 404);
  EXPECT_EQ(errorOf(again), "claim token not found or already used");
  // The failed second claim must not have moved or shared the site: the other account gets the
  // same 404 as for an instance that does not exist.
  EXPECT_EQ(service.get("/api/v1/instances/" + shortId, kOtherKey)->status, 404);
}

// Redeploys must add deployments to one instance, not create new instances. The first deploy is
// deployment 1 and the three in the loop are 2, 3 and 4, which is why the active id is 4 at the
// end while the list still holds one entry.
TEST(DevServiceDeploy, KeyedDeployThenRedeployToSite) {
  TestService service;
  nlohmann::json first = service.deploy({{"index.html", "one"}}, kApiKey);
  EXPECT_FALSE(first.contains("claim_token"));
  EXPECT_EQ(first["site"]["user_id"], 1);
  EXPECT_EQ(first["site"]["properties"]["active_deployment_id"], 1);
  std::string shortId = shortIdOf(first["site"]);

  // The name has to be set before the loop, whose last round finds the site by it.
  ASSERT_EQ(service.patch("/api/v1/instances/" + shortId, R"({"name":"blog"})", kApiKey)->status,
            200);
  // By short id, full id and name, each a new deployment of the same instance.
  for (const std::string& site :
       {shortId, first["site"]["instance_id"].get<std::string>(), std::string("blog")}) {
    SCOPED_TRACE(site);
    nlohmann::json next = service.deploy({{"index.html", "next"}}, kApiKey, site);
    EXPECT_EQ(next["site"]["id"], first["site"]["id"]);
    EXPECT_EQ(next["url"], first["url"]);
  }
  EXPECT_EQ(service.getAt(shortId + ".localhost", "/")->body, "next");
  auto listed = json(service.get("/api/v1/instances", kApiKey));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["properties"]["active_deployment_id"], 4);

  struct Case {
    const char* token;
    const char* site;
    int status;
    const char* error;
  };
  // Another account's site gets the same answer as one that does not exist, so the reply does not
  // reveal that the name is taken. In the last row deployBody leaves "site" out because it is
  // empty: a wrong key is refused even where no key at all would be accepted as an anonymous
  // deploy.
  const Case cases[] = {
      {kApiKey, "nope", 404, "instance not found: nope"},
      {kOtherKey, "blog", 404, "instance not found: blog"},
      {"", "blog", 401, "deploying to an existing site needs an API key or token"},
      {"wrong-key", "", 401, "invalid API key or token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.token) + " " + c.site);
    auto result = service.post("/api/v1/deploy", deployBody({{"a.txt", "x"}}, c.site), c.token);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(errorOf(result), c.error);
  }
  EXPECT_EQ(json(service.get("/api/v1/instances", kApiKey)).size(), 1u);
}

// Covers the content type chosen for each extension, index files for directories, and the
// replacement of the whole file set by a redeploy.
TEST(DevServiceDeploy, ServesLiveFilesFromMemory) {
  TestService service;
  nlohmann::json reply = service.deploy({{"index.html", "<p>home</p>"},
                                         {"about/index.html", "about"},
                                         {"css/site.css", "body{}"},
                                         {"app.js", "go()"},
                                         {"data.json", "{}"},
                                         {"img/logo.PNG", "png"},
                                         {"notes.txt", "n"},
                                         {"icon.svg", "<svg/>"},
                                         {"blob.bin", "b"}},
                                        kApiKey);
  std::string site = shortIdOf(reply["site"]) + ".localhost";
  struct Case {
    std::string path;
    int status;
    std::string contentType;
    std::string body;
  };
  // "logo.PNG" shows that the extension's case does not matter, and "blob.bin" shows the fallback
  // type. The last two rows reach the server as written, since the fixture turns off the client's
  // URL encoding: an encoded slash does not separate directories, and ".." is not resolved,
  // although "/css/../app.js" would otherwise lead to a file that exists.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", "<p>home</p>"},
      {"/index.html", 200, "text/html; charset=utf-8", "<p>home</p>"},
      {"/about/", 200, "text/html; charset=utf-8", "about"},
      {"/css/site.css", 200, "text/css; charset=utf-8", "body{}"},
      {"/app.js", 200, "text/javascript; charset=utf-8", "go()"},
      {"/data.json", 200, "application/json", "{}"},
      {"/img/logo.PNG", 200, "image/png", "png"},
      {"/notes.txt", 200, "text/plain; charset=utf-8", "n"},
      {"/icon.svg", 200, "image/svg+xml", "<svg/>"},
      {"/blob.bin", 200, "application/octet-stream", "b"},
      {"/missing.html", 404, "", ""},
      {"/css%2Fsite.css", 404, "", ""},
      {"/css/../app.js", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = service.getAt(site, c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // The 404 rows leave type and body empty as placeholders, not as expectations.
    if (c.status != 200) continue;
    EXPECT_EQ(result->get_header_value("Content-Type"), c.contentType);
    EXPECT_EQ(result->body, c.body);
  }
  // Directories without their slash are sent to it, so relative links work.
  auto directory = service.getAt(site, "/about");
  // The client does not follow redirects by default, so the 301 itself is seen here.
  EXPECT_EQ(directory->status, 301);
  EXPECT_EQ(directory->get_header_value("Location"), "/about/");

  service.deploy({{"index.html", "v2"}}, kApiKey, shortIdOf(reply["site"]));
  EXPECT_EQ(service.getAt(site, "/")->body, "v2");
  // A redeploy replaces the file set and does not merge into it: notes.txt was in the first deploy
  // but not in the second.
  EXPECT_EQ(service.getAt(site, "/notes.txt")->status, 404);
  ASSERT_EQ(service.del("/api/v1/instances/" + shortIdOf(reply["site"]), kApiKey)->status, 204);
  EXPECT_EQ(service.getAt(site, "/")->status, 404);
}

// Every refusal must name the exact member or file at fault, counting files from 0, and none may
// leave an instance behind, which the last check confirms for all the bodies together.
TEST(DevServiceDeploy, RefusesBadBodiesWithoutSideEffects) {
  TestService service;
  std::string tooMany = R"({"files":[)";
  // Runs from f0.txt to f1000.txt, one file over the limit. The names differ, so the duplicate
  // check cannot be what refuses the body.
  for (int i = 0; i < 1001; ++i) {
    tooMany += (i ? "," : "") + std::string(R"({"name":"f)") + std::to_string(i) +
               R"(.txt","content":""})";
  }
  tooMany += "]}";
  struct Case {
    std::string body;
    std::string error;
  };
  // The NUL case passes a length of 3 to std::string, as a plain literal would end at the NUL and
  // test the valid name "a".
  const Case cases[] = {
      {"[]", "request body must be a JSON object"},
      {"{}", "files is required"},
      {R"({"files":{}})", "files must be an array"},
      {R"({"files":[]})", "files must not be empty"},
      {R"({"files":["a"]})", "files[0] must be an object"},
      {R"({"files":[{"name":"a","content":""},{"name":1,"content":""}]})",
       "files[1].name must be a string"},
      {R"({"files":[{"name":"a"}]})", "files[0].content must be a string"},
      {R"({"files":[{"name":"a","content":5}]})", "files[0].content must be a string"},
      {deployBody({{"../etc/passwd", ""}}),
       R"(files[0]: file name "../etc/passwd" must not contain "." or ".." segments)"},
      {deployBody({{"a/./b", ""}}),
       R"(files[0]: file name "a/./b" must not contain "." or ".." segments)"},
      {deployBody({{"/etc/passwd", ""}}), R"(files[0]: file name "/etc/passwd" must be relative)"},
      {deployBody({{"a//b", ""}}), R"(files[0]: file name "a//b" has an empty path segment)"},
      {deployBody({{"dir/", ""}}), R"(files[0]: file name "dir/" has an empty path segment)"},
      {deployBody({{"a\\b", ""}}),
       R"(files[0]: file name "a\b" contains a backslash; use "/" between directories)"},
      {deployBody({{std::string("a\0b", 3), ""}}),
       "files[0]: file name \"a" + std::string(1, '\0') + "b\" contains a NUL byte"},
      {deployBody({{"", ""}}), "files[0]: file name is empty"},
      {deployBody({{"a", "1"}, {"a", "2"}}), R"(duplicate file name "a")"},
      {R"({"files":[{"name":"a","content":""}],"site":5})", "site must be a string"},
      {tooMany, "too many files: 1001 (at most 1000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    auto result = service.post("/api/v1/deploy", c.body, kApiKey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(errorOf(result), c.error);
  }
  // Not JSON at all: the parser's own words follow the prefix.
  for (const std::string& body : {std::string("not json"), std::string("{\"files\":[")}) {
    auto result = service.post("/api/v1/deploy", body, kApiKey);
    EXPECT_EQ(result->status, 400);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" test.
    EXPECT_EQ(errorOf(result).rfind("invalid JSON: ", 0), 0u) << errorOf(result);
  }
  EXPECT_EQ(service.get("/api/v1/instances", kApiKey)->body, "[]");
}

// The body is one byte over the cap and is not JSON either, so a 413 instead of a 400 shows that
// the size is judged before the content is parsed.
TEST(DevServiceDeploy, RefusesOversizedBodies) {
  TestService service;
  std::string big(devservice::maxRequestBodyBytes + 1, 'a');
  const std::string limit = "request body too large (at most 33983616 bytes)";
  auto sized = service.post("/api/v1/deploy", big);
  ASSERT_TRUE(sized);
  EXPECT_EQ(sized->status, 413);
  EXPECT_EQ(errorOf(sized), limit);

  // Sent in chunks, with no length announced up front.
  size_t sent = 0;
  // A provider without a length makes httplib use chunked encoding, so the server has to count
  // bytes as they arrive. The body goes out in pieces of 1 MiB, at most 33 of them with a shorter
  // last one, and done() ends it.
  auto chunked = service.http().Post(
      "/api/v1/deploy",
      [&](size_t, httplib::DataSink& sink) {
        if (sent < big.size()) {
          size_t n = std::min<size_t>(1 << 20, big.size() - sent);
          sink.write(big.data() + sent, n);
          sent += n;
        } else {
          sink.done();
        }
        return true;
      },
      "application/json");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 413);
  EXPECT_EQ(errorOf(chunked), limit);
}

// The body the client's own writer makes for a deploy at its limits, with
// every byte escaped to six, passes the server's cap.
TEST(DevServiceDeploy, AcceptsTheEscapedFormOfAnyDeployTheClientMaySend) {
  struct Case {
    std::string name;
    Files files;
  };
  // 100 files of 5 MiB of control bytes in all, under names of 4096 bytes
  // of "<" in segments of 255, the longest a file system allows.
  Files worst;
  for (size_t i = 0; i < devservice::deployMaxFiles; ++i) {
    std::string name = std::to_string(i) + "/";
    while (name.size() < devservice::deployMaxNameBytes) {
      // A slash at index 255, 511 and so on leaves 255 bytes between two slashes.
      if (name.size() % 256 == 255) name += '/';
      name += '<';
    }
    // Integer division loses a remainder, which the first file takes so that the sum hits the
    // limit exactly: 5242880 / 100 is 52428 with 80 left over, so file 0 gets 52508 bytes.
    size_t share = devservice::deployMaxContentBytes / devservice::deployMaxFiles;
    if (i == 0) share += devservice::deployMaxContentBytes % devservice::deployMaxFiles;
    worst.emplace_back(name, std::string(share, '\x01'));
  }
  const Case cases[] = {
      {"3 MiB of <", {{"index.html", std::string(3 << 20, '<')}}},
      {"all limits at once", worst},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so that storedBytes below counts this deploy alone.
    TestService service;
    // The fixture's deployBody would not do here: its JSON dump leaves "<" as a single byte, and
    // the body would stay far below the size under test.
    cli::DeployBodyWriter writer;
    size_t contentBytes = 0;
    size_t nameBytes = 0;
    for (const auto& [name, content] : c.files) {
      writer.begin(name);
      writer.append(content);
      writer.keep();
      contentBytes += content.size();
      nameBytes += name.size();
    }
    std::string body = writer.finish("");
    ASSERT_LE(contentBytes, devservice::deployMaxContentBytes);
    // For the 3 MiB case this asks for at least 18 MiB of body. Without it the test could pass on
    // a body that never came near the cap.
    ASSERT_GE(body.size(), 6 * contentBytes);  // every byte went out escaped

    auto result = service.post("/api/v1/deploy", body, kApiKey);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << errorOf(result);
    EXPECT_EQ(service.storedBytes(), contentBytes + nameBytes);  // stored as sent, unescaped
  }
}

// Each site on a host of its own, by short id or custom name; every other
// host name is refused, and the API answers only on the server's address.
TEST(DevServiceDeploy, SitesAreRoutedByHostName) {
  TestService service;
  std::string blog = shortIdOf(service.deploy({{"index.html", "blog"}}, kApiKey)["site"]);
  std::string other = shortIdOf(service.deploy({{"index.html", "other"}}, kOtherKey)["site"]);
  ASSERT_EQ(service.patch("/api/v1/instances/" + blog, R"({"name":"blog"})", kApiKey)->status, 200);
  struct Case {
    std::string host;
    std::string path;
    int status;
    // A prefix the reply must start with: "" accepts any body, and "[" stands for the start of the
    // instance list.
    std::string body;
  };
  // Host names match without regard to case and must match in full: an extra label in front or
  // behind is a 404. The API path is a 404 on a site's host and on a foreign one, so the host
  // decides before the path does.
  const Case cases[] = {
      {blog + ".localhost", "/", 200, "blog"},
      {"blog.localhost", "/index.html", 200, "blog"},
      {"BLOG.LocalHost", "/", 200, "blog"},
      {other + ".localhost", "/", 200, "other"},
      {"nosuch.localhost", "/", 404, ""},
      {"x." + blog + ".localhost", "/", 404, ""},
      {".localhost", "/", 404, ""},
      {"evil.example", "/", 404, ""},
      {"evil.example", "/api/v1/instances", 404, ""},
      {blog + ".localhost.evil.example", "/", 404, ""},
      {blog + ".localhost", "/api/v1/instances", 404, ""},
      {"127.0.0.1", "/index.html", 404, ""},
      {"localhost", "/api/v1/instances", 200, "["},
      {"127.0.0.1", "/api/v1/instances", 200, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + c.path);
    // Every row carries a valid key, so a 404 for the API path is due to the host and not to
    // missing credentials.
    auto result =
        service.getAt(c.host, c.path, {{"Authorization", std::string("Bearer ") + kApiKey}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body.substr(0, c.body.size()), c.body);
  }
  // The fixture's post helper cannot set a host, so the request is built by hand. Its Host has no
  // port, unlike the one getAt sends.
  httplib::Request post;
  post.method = "POST";
  post.path = "/";
  post.headers = {{"Host", blog + ".localhost"}};
  auto posted = service.http().send(post);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);

  // Deleting by custom name must also end the routing by short id.
  ASSERT_EQ(service.del("/api/v1/instances/blog", kApiKey)->status, 204);
  EXPECT_EQ(service.getAt("blog.localhost", "/")->status, 404);
  EXPECT_EQ(service.getAt(blog + ".localhost", "/")->status, 404);
}

// A reply to a Range request is never larger than the file: one range is
// answered with its part, several with the whole file.
TEST(DevServiceDeploy, RangesNeverAmplifyAReply) {
  TestService service;
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>('a' + i % 26));
  // Deployed without a key and never claimed: an unowned site is served all the same.
  std::string site = shortIdOf(service.deploy({{"f.txt", content}})["site"]) + ".localhost";
  // The whole file a hundred times over. Answered part by part, it would take more than 100000
  // bytes for a file of 1000.
  std::string hundred = "bytes=0-999";
  for (int i = 1; i < 100; ++i) hundred += ",0-999";
  struct Case {
    std::string range;
    int status;
    std::string body;
    std::string contentRange;
  };
  // An end past the file is cut to its last byte, 999, and a suffix longer than the file means all
  // of it, still as a 206. A start at 1000 is already past the end, hence the 416. With two or
  // more ranges the header is ignored, even when the parts are tiny.
  const Case cases[] = {
      {"bytes=0-9", 206, content.substr(0, 10), "bytes 0-9/1000"},
      {"bytes=990-", 206, content.substr(990), "bytes 990-999/1000"},
      {"bytes=-5", 206, content.substr(995), "bytes 995-999/1000"},
      {"bytes=-5000", 206, content, "bytes 0-999/1000"},
      {"bytes=5-2000", 206, content.substr(5), "bytes 5-999/1000"},
      {"bytes=1000-", 416, R"({"error":"range not satisfiable"})", "bytes */1000"},
      {"bytes=0-0,2-2", 200, content, ""},
      {hundred, 200, content, ""},
      {"bytes=0-1,1-2,2-3,3-4,4-5,5-6,6-7,7-8,8-9,9-10", 200, content, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.substr(0, 40));
    auto result = service.getAt(site, "/f.txt", {{"Range", c.range}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(result->body, c.body);
    EXPECT_LE(result->body.size(), content.size());
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.body.size()));
    // A missing header reads as "", so the 200 rows also check that no Content-Range is sent.
    EXPECT_EQ(result->get_header_value("Content-Range"), c.contentRange);
  }
  // On the wire too: the whole reply, headers included, stays near the file's size.
  std::string raw = devservice_test::rawExchange(
      service.port(), "GET /f.txt HTTP/1.1\r\nHost: " + site + "\r\nRange: " + hundred +
                          "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 ", 0), 0u) << raw.substr(0, 200);
  // The 1024 bytes are room for the status line and headers. rawExchange reads until the server
  // closes the connection, which is why the request asks for "Connection: close".
  EXPECT_LT(raw.size(), content.size() + 1024);
}

// Live files are counted, names and contents, against the cap; what a deploy
// replaces or a delete removes is given back.
TEST(DevServiceDeploy, StorageIsCappedAndFreed) {
  // The fixture applies this change to the config before it creates the server, so the cap holds
  // from the first deploy on.
  TestService service([](devservice::Config& config) { config.maxStorageBytes = 100; });
  EXPECT_EQ(service.storedBytes(), 0u);
  std::string first = shortIdOf(service.deploy({{"a.txt", std::string(40, 'x')}}, kApiKey)["site"]);
  // Five bytes for the name "a.txt" and 40 for its content.
  EXPECT_EQ(service.storedBytes(), 45u);

  auto refused =
      service.post("/api/v1/deploy", deployBody({{"b.txt", std::string(60, 'y')}}), kOtherKey);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 507);
  EXPECT_EQ(errorOf(refused),
            "not enough storage on this server: the deploy needs 65 bytes, 55 of 100 bytes are "
            "free (see --max-storage)");
  EXPECT_EQ(service.get("/api/v1/instances", kOtherKey)->body, "[]");  // nothing half made
  EXPECT_EQ(service.storedBytes(), 45u);

  // Replacing its own files, a site may use the whole cap.
  service.deploy({{"a.txt", std::string(95, 'z')}}, kApiKey, first);
  // 5 + 95 fills the cap exactly, which is allowed. It fits because the 45 bytes being replaced
  // are not counted against the new files. One more byte of content makes 101 and is refused
  // below.
  EXPECT_EQ(service.storedBytes(), 100u);
  auto over =
      service.post("/api/v1/deploy", deployBody({{"a.txt", std::string(96, 'z')}}, first), kApiKey);
  EXPECT_EQ(over->status, 507);
  // The refused redeploy must leave the files it was meant to replace in place and served.
  EXPECT_EQ(service.getAt(first + ".localhost", "/a.txt")->body, std::string(95, 'z'));

  ASSERT_EQ(service.del("/api/v1/instances/" + first, kApiKey)->status, 204);
  EXPECT_EQ(service.storedBytes(), 0u);
  // The same deploy that was refused above for lack of 10 bytes now fits, so the delete really
  // returned the space.
  service.deploy({{"b.txt", std::string(60, 'y')}}, kOtherKey);
  EXPECT_EQ(service.storedBytes(), 65u);
}

}  // namespace
