#pragma once

#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "base/error.h"
#include "cli/env.h"

namespace cli {

struct APISession {
  apiclient::Client client;
  std::string host;  // the stored host, or the default host; as stored, port included
};

// What the user reads after the error when the service refuses the stored
// sign-in.
inline constexpr std::string_view signInRefusedHint =
    "Your sign-in is no longer valid. Run: plovex-cli login";

// A client built from the stored sign-in. Without one (or with a credential
// file that cannot be read) it writes the sign-in hint and returns an exit
// request with status 1.
base::Result<APISession> newAPIClient(Env& env);

// What the user reads for a failed operation: a refusal's message alone,
// anything else with its full context.
std::string apiErrorMessage(const base::Error& error);

}  // namespace cli
