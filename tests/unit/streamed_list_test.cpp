// Lists read as the reply arrives, over a real connection: the reply comes
// in pieces as small as the network makes them, and the records must be
// those of the same reply read whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apiclient/client.h"
#include "platform/curl_transport.h"
#include "support/raw_server.h"
#include "support/test_env.h"

namespace {

using testing_support::RawConnection;
using testing_support::RawServer;

std::string instances(int count) {
  std::string body = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ", ";
    body += R"({"id": )" + std::to_string(i) + R"(, "instance_id": "id)" + std::to_string(i) +
            R"(", "name": )" + (i % 3 == 0 ? R"("caf\u00e9 )" + std::to_string(i) + "\"" : "null") +
            R"(, "status": "running", "created_at": "2026-12-15T23:24:05Z"})";
  }
  return body + "]";
}

std::vector<models::Instance> listed(platform::HttpTransport& transport, const std::string& base) {
  auto client = apiclient::Client::New(base, "tok", transport);
  std::vector<models::Instance> out;
  auto ok = client.EachInstance([&out](const models::Instance& i) -> base::Result<void> {
    out.push_back(i);
    return {};
  });
  EXPECT_TRUE(ok) << ok.error().message();
  return out;
}

TEST(StreamedList, RecordsAsFromTheWholeReply) {
  const std::string body = instances(2000);
  // The reply's head, then its body in pieces of 1 to 13 bytes, each
  // acknowledged before the next, so that libcurl hands them on one by one;
  // then the rest at once.
  RawServer server([&body](RawConnection& c) {
    c.readRequest();
    c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    size_t at = 0;
    for (size_t k = 0; at < body.size() && k < 120; ++k) {
      size_t n = std::min(1 + k % 13, body.size() - at);
      c.send(std::string_view(body).substr(at, n));
      c.waitUntilAcknowledged();
      at += n;
    }
    c.send(std::string_view(body).substr(at));
  });
  auto transport = platform::makeCurlTransport(
      [](std::string_view) -> std::optional<std::string> { return std::nullopt; });
  std::vector<models::Instance> streamed = listed(*transport, "http://" + server.host());

  testing_support::FakeTransport whole;
  whole.reply = platform::HttpResponse{200, body, false};
  std::vector<models::Instance> expected = listed(whole, "http://example.invalid");
  ASSERT_EQ(expected.size(), 2000u);
  EXPECT_EQ(streamed, expected);
}

}  // namespace
