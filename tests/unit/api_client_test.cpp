#include <gtest/gtest.h>

#include <optional>

#include "apiclient/client.h"
#include "support/test_env.h"

namespace {

using testing_support::FakeTransport;

platform::HttpResponse reply(long status, std::string body) {
  return platform::HttpResponse{status, std::move(body), false};
}

// The message is the text under "error" if the whole body is a JSON object holding a non-empty
// string there, whatever the case of the key. An empty body gives the standard phrase for the
// status, and any other body is used as it came.
TEST(ParseError, MessageRules) {
  struct Case {
    long status;
    std::string body;
    std::string message;
  };
  // 599 has no standard phrase, so its message stays empty. Text after the JSON object makes the
  // body count as plain text, although the decoding of successful replies tolerates it. The length
  // limit is inclusive: 2048 bytes pass whole, while 5000 bytes become the first 2048 plus a note
  // of the full size.
  const Case cases[] = {
      {400, R"({"error":"authorization_pending"})", "authorization_pending"},
      {400, R"({"ERROR":"slow_down"})", "slow_down"},
      {404, "", "Not Found"},
      {502, "", "Bad Gateway"},
      {599, "", ""},
      {400, R"({"message":"x"})", R"({"message":"x"})"},
      {400, R"({"error":""})", R"({"error":""})"},
      {400, R"({"error":5})", R"({"error":5})"},
      {500, "plain text\n", "plain text\n"},
      {400, R"({"error":"a"} trailing)", R"({"error":"a"} trailing)"},
      // A whole error page would bury the line the user needs.
      {502, std::string(2048, 'x'), std::string(2048, 'x')},
      {502, std::string(5000, 'x'), std::string(2048, 'x') + "... (5000 bytes)"},
  };
  for (const Case& c : cases) {
    // Shortened so that a failure in the rows with thousands of bytes stays readable.
    SCOPED_TRACE(c.body.substr(0, 40));
    base::Error e = apiclient::parseError(c.status, c.body);
    const auto* refusal = apiclient::asAPIError(e);
    // Must stop the test here, since a null pointer would be dereferenced in the next lines.
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->StatusCode, c.status);
    EXPECT_EQ(refusal->Message, c.message);
    // The separator stays even without a message, so the 599 row expects "api error 599: " with
    // its trailing space.
    EXPECT_EQ(e.message(), "api error " + std::to_string(c.status) + ": " + c.message);
  }
}

// Any status below 400 in the table counts as success, 399 included, and 400 is the first refusal.
// An empty body is fine with 204 but a decode failure with 200, and whatever follows the first
// complete JSON value is ignored.
TEST(ClientCore, StatusAndDecodeRules) {
  struct Case {
    long status;
    std::string body;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {200, R"({"logs":"ok"} trailing garbage)", ""},
      {204, "", ""},
      {399, R"({"logs":"ok"})", ""},
      {400, R"({"error":"bad"})", "api error 400: bad"},
      {200, "", "decode response: "},
      {200, R"({"logs":5})", "decode response: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeTransport http;
    http.reply = reply(c.status, c.body);
    auto client = apiclient::Client::New("http://h", "", http);
    auto logs = client.GetDeploymentLogs("blog", 42);
    if (c.error.empty()) {
      EXPECT_TRUE(logs) << logs.error().message();
    } else {
      ASSERT_FALSE(logs);
      // Compared as a prefix because the decoder's own description follows "decode response: " and
      // is not fixed here.
      EXPECT_TRUE(logs.error().message().starts_with(c.error)) << logs.error().message();
    }
  }
}

// The log handed on in pieces is the log of the decoded record, by the same
// rules: a "logs" text goes on whatever the case of its key, null leaves it
// alone, a wrong kind of either field fails, and so does a reply that is no
// JSON, with the same error. As the reply is read while it arrives, the log
// before the point where it turns out malformed has gone on by then, and
// several "logs" texts go on one after the other (`handedOn`).
TEST(ClientCore, LogInPiecesIsTheDecodedLog) {
  std::string longLog;
  for (int i = 0; i < 5000; ++i)
    longLog += "\\u001b[32mok\\u001b[0m step " + std::to_string(i) + "\\n";
  struct Case {
    long status;
    std::string body;
    std::optional<std::string> handedOn;  // none: the record's log, or nothing on failure
  };
  const Case cases[] = {
      {200, R"({"logs":"line 1\nline 2\n","status":"live"})", {}},
      {200, R"({"logs":"","status":"live"})", {}},
      {200, R"({"status":"building"})", {}},
      {200, R"(null)", {}},
      {204, "", {}},
      {200, R"({"logs":"a","logs":null})", {}},
      {200, R"({"logs":"a","LOGS":"b","Logs":null})", "ab"},
      {200, R"({"\u006Cogs":"\ud83d\ude00 \ud800 \u00e9\t\r\n\"\\\/"})", {}},
      {200, "{\"logs\":\"raw \xff\xe2\x82 bytes\"}", {}},
      {200, R"({"logs":")" + longLog + R"("} and then anything)", {}},
      {200, R"({"logs":5})", {}},
      {200, R"({"logs":"fine","status":5})", "fine"},
      {200, R"({"status":[],"logs":"fine"})", {}},
      {200, R"(["logs"])", {}},
      {200, R"({"logs":"fine","other":tru})", "fine"},
      {200, R"({"logs":"cut short)", "cut short"},
      {200, R"({"logs":"bad \x escape"})", "bad "},
      {200, "", {}},
      {404, R"({"error":"no such deployment"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    FakeTransport http;
    http.reply = reply(c.status, c.body);
    auto client = apiclient::Client::New("http://h", "", http);
    auto record = client.GetDeploymentLogs("blog", 42);
    std::string joined;
    auto streamed = client.EachDeploymentLogPiece("blog", 42, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      joined += piece;
    });
    ASSERT_EQ(bool(streamed), bool(record));
    if (!record) {
      EXPECT_EQ(streamed.error().message(), record.error().message());
    }
    if (c.handedOn) {
      EXPECT_EQ(joined, *c.handedOn);
    } else {
      EXPECT_EQ(joined, record ? record->Logs : "");
    }
  }
}

// A transport that hands a reply's body on in pieces of a few bytes, as
// libcurl does with a long one, when the request takes it so.
class TrickleTransport : public platform::HttpTransport {
 public:
  explicit TrickleTransport(std::string body) : body_(std::move(body)) {}

  base::Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
    if (!request.onBody) return platform::HttpResponse{200, body_, false};
    sending = true;
    for (size_t at = 0; at < body_.size(); at += 3) request.onBody(body_.substr(at, 3));
    sending = false;
    return platform::HttpResponse{200, "", false, true};
  }

  bool sending = false;

 private:
  std::string body_;
};

// The log goes on while its reply arrives, and the reply is read once.
TEST(ClientCore, LogGoesOnWhileTheReplyArrives) {
  TrickleTransport http(R"({"status":"building","logs":"step \u001b[1m1\u001b[0m\nstep 2\n"})");
  auto client = apiclient::Client::New("http://h", "", http);
  std::string joined;
  size_t whileSending = 0;
  auto done = client.EachDeploymentLogPiece("blog", 42, [&](std::string_view piece) {
    joined += piece;
    if (http.sending) whileSending += piece.size();
  });
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(joined, "step \x1b[1m1\x1b[0m\nstep 2\n");
  EXPECT_EQ(whileSending, joined.size());
}

// The stage carried in the error's payload selects the prefix: Transport gives "http request: "
// and InvalidRequest gives "create request: ". The transport's own text follows unchanged.
TEST(ClientCore, TransportFailuresGetTheirContext) {
  FakeTransport http;
  http.reply = base::fail(base::Error::withPayload(
      "GET \"x\": refused", platform::HttpFailure{platform::HttpFailureStage::Transport}));
  auto client = apiclient::Client::New("http://h", "t", http);
  EXPECT_EQ(client.ListInstances().error().message(), "http request: GET \"x\": refused");
  http.reply = base::fail(base::Error::withPayload(
      "bad url", platform::HttpFailure{platform::HttpFailureStage::InvalidRequest}));
  EXPECT_EQ(client.ListInstances().error().message(), "create request: bad url");
}

TEST(Operations, MethodsPathsBodiesAndHeaders) {
  struct Case {
    std::string name;
    std::function<void(const apiclient::Client&)> call;
    std::string method;
    std::string url;
    // No value means that the request carries no body, which is different from an empty one.
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"password", [](auto& c) { (void)c.TokenPassword("a@b", ""); }, "POST",
       "http://h/api/v1/auth/token", R"({"email":"a@b","grant_type":"password","password":""})"},
      {"code", [](auto& c) { (void)c.TokenAuthorizationCode("xyz"); }, "POST",
       "http://h/api/v1/auth/token", R"({"code":"xyz","grant_type":"authorization_code"})"},
      {"code with verifier", [](auto& c) { (void)c.TokenAuthorizationCode("xyz", "ver"); }, "POST",
       "http://h/api/v1/auth/token",
       R"({"code":"xyz","code_verifier":"ver","grant_type":"authorization_code"})"},
      {"device token", [](auto& c) { (void)c.TokenDeviceCode("dc"); }, "POST",
       "http://h/api/v1/auth/token",
       R"({"device_code":"dc","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})"},
      {"device", [](auto& c) { (void)c.DeviceAuthorize(); }, "POST", "http://h/api/v1/auth/device",
       std::nullopt},
      {"me", [](auto& c) { (void)c.Me(); }, "GET", "http://h/api/v1/me", std::nullopt},
      {"create", [](auto& c) { (void)c.CreateInstance(); }, "POST", "http://h/api/v1/instances",
       std::nullopt},
      {"list", [](auto& c) { (void)c.ListInstances(); }, "GET", "http://h/api/v1/instances",
       std::nullopt},
      {"get", [](auto& c) { (void)c.GetInstance("a/b?c#d e%"); }, "GET",
       "http://h/api/v1/instances/a%2Fb%3Fc%23d%20e%25", std::nullopt},
      {"rename", [](auto& c) { (void)c.RenameInstance("blog", "New <Name>"); }, "PATCH",
       "http://h/api/v1/instances/blog", R"({"name":"New \u003cName\u003e"})"},
      {"delete dots", [](auto& c) { (void)c.DeleteInstance(".."); }, "DELETE",
       "http://h/api/v1/instances/%2E%2E", std::nullopt},
      {"deployments", [](auto& c) { (void)c.ListDeployments("my-site_1.x~"); }, "GET",
       "http://h/api/v1/instances/my-site_1.x~/deployments", std::nullopt},
      {"logs", [](auto& c) { (void)c.GetDeploymentLogs("blog", -42); }, "GET",
       "http://h/api/v1/instances/blog/deployments/-42/logs", std::nullopt},
      {"claim", [](auto& c) { (void)c.Claim("ct<1>"); }, "POST", "http://h/api/v1/claim",
       R"({"claim_token":"ct\u003c1\u003e"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTransport http;
    // One reply does for every operation because the results are discarded; the request is what
    // counts.
    http.reply = reply(200, "null");
    c.call(apiclient::Client::New("http://h", "tok", http));
    // Exactly one request per call, so a retry or an extra lookup fails here; it also guards the
    // index below.
    ASSERT_EQ(http.requests.size(), 1u);
    const auto& r = http.requests[0];
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.bearerToken, "tok");
    using Headers = std::vector<std::pair<std::string, std::string>>;
    Headers expected;
    if (c.body) expected.emplace_back("Content-Type", "application/json");
    // The whole list is compared, so an unexpected header fails too. The token travels in its own
    // field and must not appear here.
    EXPECT_EQ(r.headers, expected);
  }
}

// A missing record is a success without a value, not an error, so callers have two things to
// check: the result, then the optional inside it.
TEST(Operations, AbsentRecordsAndEmptyLists) {
  FakeTransport http;
  auto client = apiclient::Client::NewUnauthenticated("http://h", http);
  for (std::string body : {R"({"user":null})", "{}", "null"}) {
    http.reply = reply(200, body);
    auto me = client.Me();
    ASSERT_TRUE(me) << body;
    EXPECT_FALSE(me->has_value());
  }
  http.reply = reply(200, R"({"user":{"email":"a@b.c"}})");
  // The arrow opens the result and value() the optional user inside it.
  EXPECT_EQ(client.Me()->value().Email, "a@b.c");

  http.reply = reply(201, R"({"instance":null,"git_url":"g"})");
  auto created = client.CreateInstance();
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->Instance.has_value());

  http.reply = reply(200, R"({"url":"https://s/"})");
  auto unnamed = client.Claim("t");
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed->Instance.has_value());
  EXPECT_EQ(unnamed->URL, "https://s/");
  http.reply = reply(200, R"({"instance":{"instance_id":"abc"}})");
  auto claimed = client.Claim("t");
  ASSERT_TRUE(claimed);
  ASSERT_TRUE(claimed->Instance.has_value());
  EXPECT_EQ(claimed->Instance->InstanceID, "abc");
  EXPECT_EQ(claimed->URL, "");
  // Absent is accepted, but a value of the wrong kind is not: a string in place of the instance
  // object fails the decoding.
  http.reply = reply(200, R"({"instance":"abc"})");
  EXPECT_FALSE(client.Claim("t"));

  for (std::string body : {"[]", "null"}) {
    http.reply = reply(200, body);
    EXPECT_TRUE(client.ListInstances()->empty());
    EXPECT_TRUE(client.ListDeployments("x")->empty());
  }
  // Requests pile up over the whole test, so the first one is the first Me call; a client built
  // without a token sends an empty one.
  EXPECT_EQ(http.requests[0].bearerToken, "");
}

TEST(Operations, ListsAreBoundedByWhatTheyHold) {
  FakeTransport http;
  auto client = apiclient::Client::NewUnauthenticated("http://h", http);
  // Elements of the wrong kind fail at the first one, whatever the count.
  std::string numbers = "[0";
  for (int i = 0; i < 10000; ++i) numbers += ",0";
  http.reply = reply(200, numbers + "]");
  auto instances = client.ListInstances();
  ASSERT_FALSE(instances);
  // The array holds 10,001 zeros, yet the error is that of the first element and not the one about
  // too many records.
  EXPECT_EQ(instances.error().message(), "decode response: cannot decode number into object");
  auto deployments = client.ListDeployments("x");
  ASSERT_FALSE(deployments);
  EXPECT_EQ(deployments.error().message(), "decode response: cannot decode number into object");

  // More records than the list may hold in memory are refused.
  constexpr size_t limit = apiclient::maxListBytes / sizeof(models::Deployment);
  // Holds just a key that the record does not know, so the elements cost little to build. The
  // limit counts decoded records, maxListBytes divided by the size of one, and so moves when the
  // struct grows.
  const std::string element = R"({"k":"xxxxxxxxxxxxxxxxxxxxxxxx"})";
  std::string many = "[" + element;
  // Starts at 1 because the text already holds one element, which makes exactly limit elements.
  // The closing bracket is left off so that one more can be added below.
  for (size_t i = 1; i < limit; ++i) many += "," + element;
  http.reply = reply(200, many + "]");
  EXPECT_EQ(client.ListDeployments("x")->size(), limit);
  http.reply = reply(200, many + "," + element + "]");
  auto tooMany = client.ListDeployments("x");
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message(),
            "decode response: more than " + std::to_string(limit) + " records in one list");
}

TEST(Operations, ListedRecordsStartEmpty) {
  // One record is reused while a list is read: nothing of an element may
  // show in the next, which the service sends without its empty keys.
  FakeTransport http;
  auto client = apiclient::Client::NewUnauthenticated("http://h", http);
  http.reply = reply(200, R"([{"instance_id":"a","name":"x","status":"up","properties":{"port":80}},
                              {"instance_id":"b"}])");
  std::vector<std::string> seen;
  // Flattens each record to text, with "-" for an absent name. The second element must come out as
  // "b/-//0": no name, empty status and port 0, with nothing left of x, up or 80.
  auto each = client.EachInstance([&seen](const models::Instance& i) -> base::Result<void> {
    seen.push_back(i.InstanceID + "/" + i.Name.value_or("-") + "/" + i.Status + "/" +
                   std::to_string(i.properties.Port));
    return {};
  });
  ASSERT_TRUE(each) << each.error().message();
  EXPECT_EQ(seen, (std::vector<std::string>{"a/x/up/80", "b/-//0"}));
  auto listed = client.ListInstances();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_FALSE((*listed)[1].Name.has_value());
  EXPECT_EQ((*listed)[0].Status, "up");

  // A failure of the caller's own stops the list.
  auto refused = client.EachInstance(
      [](const models::Instance&) -> base::Result<void> { return base::fail("full"); });
  ASSERT_FALSE(refused);
  // The callback runs while the reply is being decoded, so its error comes back with the decoder's
  // prefix.
  EXPECT_EQ(refused.error().message(), "decode response: full");
}

// The body of a successful delete does not matter: an unknown object and no body at all both pass.
// A refusal comes back with its API error payload still in place, so callers can read the status
// and message.
TEST(Operations, DeleteAcceptsAnySuccessAndReturnsRefusalsUnwrapped) {
  FakeTransport http;
  auto client = apiclient::Client::New("http://h", "t", http);
  http.reply = reply(200, R"({"whatever":true})");
  EXPECT_TRUE(client.DeleteInstance("x"));
  http.reply = reply(204, "");
  EXPECT_TRUE(client.DeleteInstance("x"));
  http.reply = reply(404, R"({"error":"instance not found: x"})");
  auto refused = client.DeleteInstance("x");
  ASSERT_FALSE(refused);
  ASSERT_NE(apiclient::asAPIError(refused.error()), nullptr);
  EXPECT_EQ(apiclient::asAPIError(refused.error())->Message, "instance not found: x");
}

}  // namespace
