#include "apiclient/client.h"
#include "base/json.h"

namespace apiclient {

namespace {

std::string instancePath(const std::string& identifier) {
  return "/api/v1/instances/" + pathSegment(identifier);
}

Client::Decoder intoInstance(models::Instance& instance) {
  return [&instance](const json::Value& v) { return models::decodeInstance(v, instance); };
}

}  // namespace

base::Result<CreateInstanceResponse> Client::CreateInstance() const {
  CreateInstanceResponse r;
  auto done = doJSON("POST", "/api/v1/instances", std::nullopt, [&r](const json::Value& v) {
    return json::decodeObject(
        v, {json::optionalObject<models::Instance>("instance", r.Instance, models::decodeInstance),
            json::text("git_url", r.GitURL)});
  });
  if (!done) return base::fail(done.error());
  return r;
}

base::Result<std::vector<models::Instance>> Client::ListInstances() const {
  std::vector<models::Instance> list;
  auto done =
      doJSON("GET", "/api/v1/instances", std::nullopt, listDecoder(list, models::decodeInstance));
  if (!done) return base::fail(done.error());
  return list;
}

base::Result<models::Instance> Client::GetInstance(const std::string& identifier) const {
  models::Instance instance;
  auto done = doJSON("GET", instancePath(identifier), std::nullopt, intoInstance(instance));
  if (!done) return base::fail(done.error());
  return instance;
}

base::Result<models::Instance> Client::RenameInstance(const std::string& identifier,
                                                      const std::string& newName) const {
  models::Instance instance;
  auto done = doJSON("PATCH", instancePath(identifier),
                     json::writeCompactStringMap({{"name", newName}}), intoInstance(instance));
  if (!done) return base::fail(done.error());
  return instance;
}

base::Result<void> Client::DeleteInstance(const std::string& identifier) const {
  return doNoContent("DELETE", instancePath(identifier), std::nullopt);
}

base::Result<ClaimResponse> Client::Claim(const std::string& claimToken) const {
  ClaimResponse r;
  auto done =
      doJSON("POST", "/api/v1/claim", json::writeCompactStringMap({{"claim_token", claimToken}}),
             [&r](const json::Value& v) {
               return json::decodeObject(v, {json::optionalObject<models::Instance>(
                                                 "instance", r.Instance, models::decodeInstance),
                                             json::text("url", r.URL)});
             });
  if (!done) return base::fail(done.error());
  return r;
}

}  // namespace apiclient
