// The service's records (instance, deployment, user) decoded from any JSON,
// alone and in lists, the way the client reads its replies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/timestamp.h"
#include "fuzz_check.h"
#include "models/records.h"

namespace {

// Feeds the input to the record decoders and aborts when two ways of reading it disagree.
// sameListBothWays reads the text as a list twice, once through parsed values and once through a
// stream fed in pieces, and compares the records and the failure text. The entry point runs it for
// instances and deployments, then decodes the first JSON value as single records and as arrays. T
// must be the type that `fields` describes, because the stream gets its target as a bare void
// pointer.
template <class T>
void sameListBothWays(std::string_view text, const json::RecordFields& fields) {
  std::vector<T> fromValues;
  std::string valuesFailure;
  auto ok = json::forEachElement(text, [&](const json::Value& item) -> base::Result<void> {
    T record;
    if (auto decoded = json::decodeRecord(item, fields, record); !decoded) return decoded;
    fromValues.push_back(record);
    return {};
  });
  if (!ok) valuesFailure = ok.error().message();

  std::vector<T> fromText;
  // One record serves as the target for the whole stream, so it must outlive the stream, and
  // push_back copies it before the next element is decoded.
  T record;
  json::ArrayStream stream(json::RecordList{fields, [&record]() -> void* { return &record; },
                                            [&](base::Result<void> decoded) -> base::Result<void> {
                                              if (!decoded) return decoded;
                                              fromText.push_back(record);
                                              return {};
                                            }});
  for (size_t at = 0, k = 0; at < text.size(); ++k) {
    // Sizes run from 1 to 23, so the loop always advances: a byte of 65 gives 1 + 65 % 23 = 20.
    // Empty text never gets here, which keeps the modulo from dividing by zero.
    size_t n = 1 + static_cast<unsigned char>(text[(k * 7) % text.size()]) % 23;
    stream.feed(text.substr(at, n));
    at += n;
  }
  auto streamed = stream.finish();
  std::string textFailure = streamed ? "" : streamed.error().message();
  // The whole-document reader alone holds a document to its memory budget.
  if (valuesFailure.starts_with("JSON document needs more than")) return;
  // This holds for failed reads too: the records decoded before the failure must match.
  FUZZ_CHECK(fromText == fromValues);
  FUZZ_CHECK(textFailure == valuesFailure);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // Lists decoded straight from their text, in pieces of sizes the input
  // picks, give the records and the failure that parsing first gives.
  sameListBothWays<models::Instance>(text, models::instanceRecord);
  sameListBothWays<models::Deployment>(text, models::deploymentRecord);

  auto value = json::parseFirst(text);
  if (!value) return 0;

  models::Instance instance;
  if (models::decodeInstance(*value, instance)) {
    FUZZ_CHECK(instance.ShortID().size() <= 8);
    FUZZ_CHECK(instance.DisplayName() ==
               (instance.HasCustomName() ? *instance.Name : instance.ShortID()));
    FUZZ_CHECK(base::shortTime(instance.CreatedAt).size() == 16);
  }
  models::Deployment deployment;
  if (models::decodeDeployment(*value, deployment)) {
    FUZZ_CHECK(base::shortTime(deployment.CreatedAt).size() == 16);
    FUZZ_CHECK(base::shortTime(deployment.FinishedAt.Time).size() == 16);
  }
  models::User user;
  if (models::decodeUser(*value, user)) FUZZ_CHECK(base::shortTime(user.CreatedAt).size() == 16);

  std::vector<models::Instance> instances;
  (void)json::decodeArray(*value, [&](const json::Value& item) {
    // The element is added before decoding, so a failed decode still leaves one in the list.
    // Results are ignored because only a crash matters here.
    return models::decodeInstance(item, instances.emplace_back());
  });
  std::vector<models::Deployment> deployments;
  (void)json::decodeArray(*value, [&](const json::Value& item) {
    return models::decodeDeployment(item, deployments.emplace_back());
  });
  return 0;
}
