#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http_types.h"
#include "outcome.h"
#include "records.h"
#include "service_context.h"

namespace devservice {

Reply jsonReply(int status, std::string body);
// {"error": message}
Reply errorReply(int status, std::string_view message);
Reply failureReply(const Failure& failure);
Reply htmlReply(int status, std::string body);
Reply redirectReply(int status, std::string location);
Reply methodNotAllowed(std::string_view allowed);

// The account of the request's bearer token: none without an Authorization
// header, a 401 refusal for a header that names no account.
Outcome<std::optional<Account>> bearerAccount(const ServiceContext& context,
                                              const Request& request);
// As above, but a missing header is refused too.
Outcome<Account> requireAccount(const ServiceContext& context, const Request& request);

}  // namespace devservice
