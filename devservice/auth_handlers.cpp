#include "auth_handlers.h"

#include <string>

#include "pages.h"
#include "replies.h"
#include "url_text.h"
#include "validation.h"
#include "wire.h"

namespace devservice {

namespace {

constexpr const char* deviceGrantType = "urn:ietf:params:oauth:grant-type:device_code";

Reply tokenReply(const Outcome<AccessGrant>& grant) {
  if (!grant) return failureReply(grant.error());
  Reply reply = jsonReply(200, tokenReplyJson(*grant));
  reply.headers.emplace_back("Cache-Control", "no-store");
  reply.headers.emplace_back("Pragma", "no-cache");
  return reply;
}

std::string primaryEmail(const ServiceContext& context) {
  auto account = context.state.primaryAccount();
  return account ? account->email : std::string();
}

Reply badPage(const std::string& message) {
  return htmlReply(400, problemPage("Request refused", message));
}

// redirect_uri with the answer's parameters appended to its query.
std::string callbackLocation(const std::string& redirectUri, const std::string& answer,
                             const std::string& state) {
  char separator = redirectUri.find('?') == std::string::npos ? '?' : '&';
  return redirectUri + separator + answer + "&state=" + percentEncode(state);
}

// The common checks of both authorize requests; the refusal page or nothing.
std::optional<Reply> authorizeProblem(const std::optional<std::string>& responseType,
                                      const std::optional<std::string>& redirectUri) {
  if (responseType != "code") return badPage("response_type must be \"code\"");
  if (!redirectUri) return badPage("redirect_uri is required");
  if (auto problem = redirectUriProblem(*redirectUri)) return badPage(*problem);
  return std::nullopt;
}

Reply approve(const ServiceContext& context, const std::string& redirectUri,
              const std::string& state) {
  auto code = context.state.issueAuthorizationCode();
  if (!code) return htmlReply(code.error().status, problemPage("Error", code.error().message));
  return redirectReply(302, callbackLocation(redirectUri, "code=" + *code, state));
}

}  // namespace

Reply handleToken(const ServiceContext& context, const Request& request) {
  auto parsed = parseTokenRequest(request.body);
  if (!parsed) return failureReply(parsed.error());
  const TokenRequest& token = *parsed;
  if (token.grantType.empty()) return errorReply(400, "invalid_request");
  if (token.grantType == "password") {
    return tokenReply(context.state.grantPassword(token.email, token.password));
  }
  if (token.grantType == "authorization_code") {
    if (token.code.empty()) return errorReply(400, "invalid_request");
    return tokenReply(context.state.grantAuthorizationCode(token.code));
  }
  if (token.grantType == deviceGrantType) {
    if (token.deviceCode.empty()) return errorReply(400, "invalid_request");
    return tokenReply(context.state.grantDeviceCode(token.deviceCode));
  }
  return errorReply(400, "unsupported_grant_type");
}

Reply handleDeviceAuthorization(const ServiceContext& context, const Request&) {
  auto started = context.state.startDeviceAuthorization();
  if (!started) return failureReply(started.error());
  return jsonReply(200, deviceAuthorizationJson(*started, context.publicBase + "/device"));
}

Reply handleAuthorizePage(const ServiceContext& context, const Request& request) {
  auto redirectUri = firstParam(request.query, "redirect_uri");
  if (auto problem = authorizeProblem(firstParam(request.query, "response_type"), redirectUri)) {
    return *problem;
  }
  std::string state = firstParam(request.query, "state").value_or("");
  if (context.autoApprove) return approve(context, *redirectUri, state);
  return htmlReply(200, authorizePage(primaryEmail(context), *redirectUri, state));
}

Reply handleAuthorizeAnswer(const ServiceContext& context, const Request& request) {
  auto form = parseForm(request.body);
  if (!form) return badPage("the form is not properly encoded");
  // The form always carries response_type=code; a hand-made post may leave it out.
  auto responseType = firstParam(*form, "response_type").value_or("code");
  auto redirectUri = firstParam(*form, "redirect_uri");
  if (auto problem = authorizeProblem(responseType, redirectUri)) return *problem;
  std::string state = firstParam(*form, "state").value_or("");
  std::string action = firstParam(*form, "action").value_or("approve");
  if (action == "approve") return approve(context, *redirectUri, state);
  if (action == "deny") {
    return redirectReply(302, callbackLocation(*redirectUri, "error=access_denied", state));
  }
  return badPage("action must be approve or deny");
}

Reply handleDevicePage(const ServiceContext& context, const Request& request) {
  std::string code = firstParam(request.query, "code").value_or("");
  return htmlReply(200, devicePage(primaryEmail(context), code));
}

Reply handleDeviceAnswer(const ServiceContext& context, const Request& request) {
  auto form = parseForm(request.body);
  if (!form) return badPage("the form is not properly encoded");
  std::string code = firstParam(*form, "code").value_or("");
  std::string action = firstParam(*form, "action").value_or("");
  if (action != "approve" && action != "deny") return badPage("action must be approve or deny");
  auto decided = context.state.decideDevice(code, action == "approve");
  if (!decided) {
    return htmlReply(decided.error().status,
                     problemPage("Request refused", decided.error().message));
  }
  return htmlReply(200, deviceResultPage(*decided, action == "approve"));
}

}  // namespace devservice
