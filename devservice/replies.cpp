/*
 * Makes the replies that handlers send and finds the account behind a request's bearer token.
 * Errors end in errorReply, which sets the JSON body and, for a 401, the challenge header.
 * bearerAccount and requireAccount return refusals instead of replies; failureReply turns such a
 * refusal into one.
 */
#include "replies.h"

#include <cctype>
#include <utility>

#include "base/try.h"
#include "wire.h"

namespace devservice {

namespace {

// The scheme name is matched without regard to case, and the space after it is part of the match,
// so "Bearer" alone fails.
bool startsWithBearer(std::string_view header) {
  constexpr std::string_view scheme = "bearer ";
  if (header.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be; hence the cast.
    if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return false;
  }
  return true;
}

}  // namespace

Reply jsonReply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.contentType = jsonType;
  reply.body = std::move(body);
  return reply;
}

Reply errorReply(int status, std::string_view message) {
  Reply reply = jsonReply(status, errorJson(message));
  // HTTP requires a 401 to name the scheme the client should use.
  if (status == 401) reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"plovex\"");
  return reply;
}

Reply failureReply(const Failure& failure) { return errorReply(failure.status, failure.message); }

Reply htmlReply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.contentType = htmlType;
  reply.body = std::move(body);
  // The pages carry sign-in buttons: never inside another site's frame.
  reply.headers.emplace_back("X-Frame-Options", "DENY");
  // A stored copy could show a form or a result that no longer holds.
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

Reply redirectReply(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.headers.emplace_back("Cache-Control", "no-store");
  return reply;
}

Reply methodNotAllowed(std::string_view allowed) {
  Reply reply = errorReply(405, "method not allowed here; allowed: " + std::string(allowed));
  reply.headers.emplace_back("Allow", std::string(allowed));
  return reply;
}

Outcome<std::optional<Account>> bearerAccount(const ServiceContext& context,
                                              const Request& request) {
  // A missing header is a success without an account, which lets a caller serve anonymous
  // requests. A header that is present but empty goes on and is refused.
  if (!request.hasAuthorization) return std::optional<Account>();
  std::string_view header = request.authorization;
  if (!startsWithBearer(header)) {
    return refuse(401, "Authorization header must be \"Bearer <API key or token>\"");
  }
  // 7 is the length of "bearer ". Extra spaces on either side are dropped, so "Bearer   abc "
  // gives "abc".
  std::string_view token = header.substr(7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  auto account = context.signIn.authenticate(token);
  if (!account) return refuse(401, "invalid API key or token");
  return account;
}

Outcome<Account> requireAccount(const ServiceContext& context, const Request& request) {
  PLOVEX_TRY_ASSIGN(auto account, bearerAccount(context, request));
  // Here the token was not wrong but absent, so the message says how to send one.
  if (!account) {
    return refuse(401,
                  "authentication required: send \"Authorization: Bearer <API key or token>\"");
  }
  return *account;
}

}  // namespace devservice
