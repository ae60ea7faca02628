#include "apiclient/client.h"
#include "base/json.h"
#include "base/terminal_text.h"
#include "base/try.h"

namespace apiclient {

namespace {

constexpr size_t maxDeployReply = 1 << 20;

base::Error deployFailure(const base::Error& error) {
  const auto* failure = error.payload<platform::HttpFailure>();
  if (failure && failure->stage == platform::HttpFailureStage::InvalidRequest) {
    return base::Error::wrap("creating request", error);
  }
  if (failure && failure->stage == platform::HttpFailureStage::ReadingBody) {
    return base::Error::wrap("reading response", error);
  }
  return base::Error::wrap("request failed", error);
}

}  // namespace

base::Result<DeployResponse> decodeDeployResponse(std::string_view body) {
  PLOVEX_TRY_ASSIGN(auto value, json::parse(body));
  DeployResponse response;
  // "site" may hold anything: it is kept as written, for --json, and only a
  // text "instance_id" in it is taken, to know where the files went.
  json::Field site{
      "site", [&response](const json::Value& v, std::string_view) {
        response.Site = json::writeCompact(v);
        for (const json::Member& member : v.members()) {
          if (member.key == "instance_id" && member.value.kind() == json::Kind::String) {
            response.SiteInstanceID = std::string(member.value.text());
          }
        }
        return base::Result<void>();
      }};
  PLOVEX_TRY(json::decodeObject(
      value, {json::text("url", response.URL), json::text("error", response.Error),
              json::text("claim_token", response.ClaimToken), site}));
  return response;
}

base::Result<DeployResponse> Client::Deploy(
    std::string_view body, std::function<void(uint64_t sent, uint64_t total)> onUpload) const {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = baseURL_ + "/api/v1/deploy";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.bearerToken = token_;
  request.maxResponseBody = maxDeployReply;
  request.onUpload = std::move(onUpload);
  auto reply = http_->send(request);
  if (!reply) return base::fail(deployFailure(reply.error()));
  auto response = decodeDeployResponse(reply->body);
  if (!response) return base::fail("unexpected response: " + base::bodyExcerpt(reply->body));
  // Neither an error nor a URL: nothing can be reported as live, whatever
  // the status (a gateway's {"message": ...} is no successful deploy).
  if (response->Error.empty() && response->URL.empty()) {
    return base::fail("unexpected response: " + base::bodyExcerpt(reply->body));
  }
  return response;
}

}  // namespace apiclient
