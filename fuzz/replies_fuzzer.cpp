// Every reply the client decodes, fed through the client's own operations
// by a transport that answers with the input: token, device code, the
// {"user": ...} wrapper, instances, deployments, logs, and the deploy reply.
// The log handed on in pieces ends with the decoded record's log (the last
// "logs" text; each one goes on in turn), fails as the record does, and
// made inert piece by piece it is the same text made inert whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "apiclient/client.h"
#include "base/terminal_text.h"
#include "cli/deploy_request.h"
#include "fuzz_check.h"
#include "platform/http.h"

namespace {

class CannedTransport : public platform::HttpTransport {
 public:
  explicit CannedTransport(std::string body) : body_(std::move(body)) {}

  base::Result<platform::HttpResponse> send(const platform::HttpRequest&) override {
    return platform::HttpResponse{200, body_, false};
  }

 private:
  std::string body_;
};

// A failed decode names itself; any other failure would mean the reply was
// never decoded.
template <class T>
void expectDecoded(const base::Result<T>& result) {
  if (!result) FUZZ_CHECK(result.error().message().starts_with("decode response: "));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  CannedTransport transport(body);
  auto client = apiclient::Client::New("http://127.0.0.1:1", "token", transport);

  expectDecoded(client.TokenPassword("dev@plovex.test", "pw"));
  expectDecoded(client.DeviceAuthorize());
  expectDecoded(client.Me());
  expectDecoded(client.CreateInstance());
  expectDecoded(client.ListInstances());
  expectDecoded(client.GetInstance("1a2b3c4d"));
  expectDecoded(client.ListDeployments("1a2b3c4d"));
  auto logs = client.GetDeploymentLogs("1a2b3c4d", 1);
  expectDecoded(logs);
  std::string joined;
  std::string inert;
  base::InertLogStream stream(true);
  auto pieces = client.EachDeploymentLogPiece("1a2b3c4d", 1, [&](std::string_view piece) {
    joined += piece;
    stream.append(inert, piece);
  });
  stream.finish(inert);
  FUZZ_CHECK(bool(pieces) == bool(logs));
  if (logs) {
    FUZZ_CHECK(joined.ends_with(logs->Logs));
  } else {
    FUZZ_CHECK(pieces.error().message() == logs.error().message());
  }
  FUZZ_CHECK(inert == base::inertLog(joined, true));

  if (auto deployed = apiclient::decodeDeployResponse(body);
      deployed && !deployed->ClaimToken.empty()) {
    std::string text = cli::claimInstructions("http://127.0.0.1:1", deployed->ClaimToken);
    FUZZ_CHECK(text.find("claim_token") != std::string::npos);
  }
  return 0;
}
