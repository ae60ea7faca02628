// The service's records (instance, deployment, user) decoded from any JSON,
// alone and in lists, the way the client reads its replies.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/timestamp.h"
#include "fuzz_check.h"
#include "models/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parseFirst(text);
  // Input that is not JSON is no failure here, only nothing to decode.
  if (!value) return 0;

  models::Instance instance;
  // The same value is tried as each of the three records in turn, and a record is checked only
  // when its own decode succeeded.
  if (models::decodeInstance(*value, instance)) {
    FUZZ_CHECK(instance.ShortID().size() <= 8);
    FUZZ_CHECK(instance.DisplayName() ==
               (instance.HasCustomName() ? *instance.Name : instance.ShortID()));
    FUZZ_CHECK(base::shortTime(instance.CreatedAt).size() == 16);
  }
  models::Deployment deployment;
  if (models::decodeDeployment(*value, deployment)) {
    FUZZ_CHECK(base::shortTime(deployment.CreatedAt).size() == 16);
    // The finish time is formatted without asking whether one was given, so the 16 characters must
    // hold for that case too.
    FUZZ_CHECK(base::shortTime(deployment.FinishedAt.Time).size() == 16);
  }
  models::User user;
  if (models::decodeUser(*value, user)) FUZZ_CHECK(base::shortTime(user.CreatedAt).size() == 16);

  // Each element is decoded straight into a new record at the end of the list. The reference is
  // used only during that call, so later growth of the vector does no harm. The outcome is
  // dropped: any result will do, as long as nothing crashes.
  std::vector<models::Instance> instances;
  (void)json::decodeArray(*value, [&](const json::Value& item) {
    return models::decodeInstance(item, instances.emplace_back());
  });
  std::vector<models::Deployment> deployments;
  (void)json::decodeArray(*value, [&](const json::Value& item) {
    return models::decodeDeployment(item, deployments.emplace_back());
  });
  return 0;
}
