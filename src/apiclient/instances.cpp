/*
 * Maps the operations on instances, and the claim of one, to a method, a path and a JSON body.
 * Single records go through doJSON into a local that the decoder fills, lists go through the
 * streamed reader in client.h, and a delete needs only an accepted status.
 */
#include "apiclient/client.h"
#include "base/json.h"
#include "base/try.h"

namespace apiclient {

namespace {

constexpr char instancesPath[] = "/api/v1/instances";

std::string instancePath(const std::string& identifier) {
  return std::string(instancesPath) + "/" + pathSegment(identifier);
}

// The decoder keeps a reference, so the instance must outlive it. The callers here pass a local
// and doJSON finishes decoding before it returns.
Client::Decoder intoInstance(models::Instance& instance) {
  return [&instance](const json::Value& v) { return models::decodeInstance(v, instance); };
}

}  // namespace

base::Result<CreateInstanceResponse> Client::CreateInstance() const {
  CreateInstanceResponse r;
  PLOVEX_TRY(doJSON("POST", instancesPath, std::nullopt, [&r](const json::Value& v) {
    return json::decodeObject(
        v, {json::optionalObject<models::Instance>("instance", r.Instance, models::decodeInstance),
            json::text("git_url", r.GitURL)});
  }));
  return r;
}

base::Result<std::vector<models::Instance>> Client::ListInstances() const {
  // The record type is spelled out because no argument names it; EachInstance lets it be deduced
  // from the callback.
  return getList<models::Instance>(instancesPath, models::instanceRecord);
}

base::Result<void> Client::EachInstance(
    const std::function<base::Result<void>(const models::Instance&)>& each) const {
  return forEachListed(instancesPath, models::instanceRecord, each);
}

base::Result<models::Instance> Client::GetInstance(const std::string& identifier) const {
  models::Instance instance;
  PLOVEX_TRY(doJSON("GET", instancePath(identifier), std::nullopt, intoInstance(instance)));
  return instance;
}

base::Result<models::Instance> Client::RenameInstance(const std::string& identifier,
                                                      const std::string& newName) const {
  models::Instance instance;
  // The identifier travels in the path and is encoded as a segment, while the new name travels in
  // the JSON body and needs no path encoding.
  PLOVEX_TRY(doJSON("PATCH", instancePath(identifier),
                    json::writeCompactStringMap({{"name", newName}}), intoInstance(instance)));
  return instance;
}

base::Result<void> Client::DeleteInstance(const std::string& identifier) const {
  return doNoContent("DELETE", instancePath(identifier), std::nullopt);
}

base::Result<ClaimResponse> Client::Claim(const std::string& claimToken) const {
  ClaimResponse r;
  // The token is sent in the body, so it does not become part of the URL.
  PLOVEX_TRY(
      doJSON("POST", "/api/v1/claim", json::writeCompactStringMap({{"claim_token", claimToken}}),
             [&r](const json::Value& v) {
               return json::decodeObject(v, {json::optionalObject<models::Instance>(
                                                 "instance", r.Instance, models::decodeInstance),
                                             json::text("url", r.URL)});
             }));
  return r;
}

}  // namespace apiclient
