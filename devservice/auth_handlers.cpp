/*
 * Signs callers in by three routes that end in handleToken: a password, an authorization code or a
 * device code. For the second, readAuthorize checks the parameters on both the GET and the POST of
 * the consent page, and approve redirects with a code that is later exchanged for a token. For the
 * third, handleDeviceAuthorization starts a sign-in, handleDeviceAnswer records the decision, and
 * handleToken is called with the device code. Codes are issued and decided in context.signIn; the
 * handlers keep no state, so a posted form has to carry its fields again.
 */
#include "auth_handlers.h"

#include <optional>
#include <string>
#include <utility>

#include "base/url_query.h"
#include "digest.h"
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
  auto account = context.signIn.primaryAccount();
  return account ? account->email : std::string();
}

Reply badPage(const std::string& message) {
  return htmlReply(400, problemPage("Request refused", message));
}

// redirect_uri with the answer's parameters appended to its query.
std::string callbackLocation(const std::string& redirectUri, const std::string& answer,
                             const std::string& state) {
  // A redirect_uri ending in "/cb" becomes "/cb?code=abc&state=s1", while "/cb?x=1" becomes
  // "/cb?x=1&code=abc&state=s1". The state is encoded here, but `answer` is appended as it is, so
  // callers must pass it ready for a query.
  char separator = redirectUri.find('?') == std::string::npos ? '?' : '&';
  return redirectUri + separator + answer + "&state=" + base::percentEncode(state);
}

// The parameters of an authorize request, from the query or the consent
// form; a refusal names what is wrong. The form always carries
// response_type=code; a hand-made post may leave it out.
Outcome<AuthorizeForm> readAuthorize(const Params& params, bool fromForm) {
  auto responseType = firstParam(params, "response_type");
  if (fromForm && !responseType) responseType = "code";
  // An empty optional compares unequal to any text, so a missing response_type in the query is
  // refused here too.
  if (responseType != "code") return refuse(400, "response_type must be \"code\"");
  auto redirectUri = firstParam(params, "redirect_uri");
  if (!redirectUri) return refuse(400, "redirect_uri is required");
  // The address is checked before the form is filled, so approve and the denial redirect only ever
  // get one that passed. A failure is shown as a page and not sent to redirect_uri.
  if (auto problem = redirectUriProblem(*redirectUri)) return refuse(400, *problem);
  AuthorizeForm form;
  form.redirectUri = std::move(*redirectUri);
  form.state = firstParam(params, "state").value_or("");
  auto challenge = firstParam(params, "code_challenge");
  auto method = firstParam(params, "code_challenge_method");
  if (!challenge) {
    // The challenge is optional, but a method alone is refused: it would suggest a protection that
    // is not there.
    if (method) return refuse(400, "code_challenge_method needs a code_challenge");
    return form;
  }
  // Without a method the challenge would be the verifier itself ("plain"),
  // which protects nothing.
  if (method != "S256") return refuse(400, "code_challenge_method must be S256");
  if (!isChallengeText(*challenge)) {
    return refuse(400,
                  "code_challenge must be 43 to 128 characters of A-Z, a-z, 0-9, \"-\", \".\", "
                  "\"_\" and \"~\"");
  }
  form.codeChallenge = std::move(*challenge);
  form.codeChallengeMethod = std::move(*method);
  return form;
}

Reply approve(const ServiceContext& context, const AuthorizeForm& form) {
  // The challenge is handed over when the code is issued, because the verifier arrives only later,
  // in the separate request to handleToken.
  auto code = context.signIn.issueAuthorizationCode(form.codeChallenge);
  if (!code) return htmlReply(code.error().status, problemPage("Error", code.error().message));
  return redirectReply(302, callbackLocation(form.redirectUri, "code=" + *code, form.state));
}

// A decision needs the account's password on every request (there are no
// sessions), unless the server was started to approve at once. `action` is
// "approve" or "deny". The refusal to show on the page again, or nothing.
std::optional<std::string> passwordProblem(const ServiceContext& context, const Params& form,
                                           const std::string& action = "approve") {
  // This comes before the password is read, so with auto-approval a form without a password field
  // is accepted.
  if (context.autoApprove) return std::nullopt;
  auto password = firstParam(form, "password");
  if (!password || password->empty()) return "Type the account's password to " + action + ".";
  if (!context.signIn.isPrimaryPassword(*password)) {
    return "That password is not right. Nothing was " +
           std::string(action == "deny" ? "denied." : "approved.");
  }
  return std::nullopt;
}

PageNote noteFor(const ServiceContext& context, std::string error = "") {
  // The first field is true exactly when passwordProblem will check a password, so the page and
  // the check follow the same flag.
  return PageNote{!context.autoApprove, std::move(error)};
}

}  // namespace

Reply handleToken(const ServiceContext& context, const Request& request) {
  auto parsed = parseTokenRequest(request.body);
  if (!parsed) return failureReply(parsed.error());
  const TokenRequest& token = *parsed;
  // A missing grant type is "invalid_request", while one that is present but unknown falls through
  // to "unsupported_grant_type" at the end. OAuth clients tell the two apart by these strings.
  if (token.grantType.empty()) return errorReply(400, "invalid_request");
  if (token.grantType == "password") {
    return tokenReply(context.signIn.grantPassword(token.email, token.password));
  }
  if (token.grantType == "authorization_code") {
    if (token.code.empty()) return errorReply(400, "invalid_request");
    // The verifier is passed on even when empty, which leaves it to signIn to decide whether this
    // code needs one.
    return tokenReply(context.signIn.grantAuthorizationCode(token.code, token.codeVerifier));
  }
  if (token.grantType == deviceGrantType) {
    if (token.deviceCode.empty()) return errorReply(400, "invalid_request");
    return tokenReply(context.signIn.grantDeviceCode(token.deviceCode));
  }
  return errorReply(400, "unsupported_grant_type");
}

Reply handleDeviceAuthorization(const ServiceContext& context, const Request&) {
  auto started = context.signIn.startDeviceAuthorization();
  if (!started) return failureReply(started.error());
  return jsonReply(200, deviceAuthorizationJson(*started, context.publicBase + "/device"));
}

Reply handleAuthorizePage(const ServiceContext& context, const Request& request) {
  auto form = readAuthorize(request.query, false);
  if (!form) return badPage(form.error().message);
  // With auto-approval the GET itself issues the code and redirects, and no page is shown.
  if (context.autoApprove) return approve(context, *form);
  return htmlReply(200, authorizePage(primaryEmail(context), *form, noteFor(context)));
}

Reply handleAuthorizeAnswer(const ServiceContext& context, const Request& request) {
  auto params = parseForm(request.body);
  if (!params) return badPage("the form is not properly encoded");
  auto form = readAuthorize(*params, true);
  if (!form) return badPage(form.error().message);
  // A form without an action counts as an approval, which still has to pass the password check
  // below. handleDeviceAnswer has no such default.
  std::string action = firstParam(*params, "action").value_or("approve");
  if (action == "deny") {
    // A denial needs no password here: it only redirects the browser that sent it and changes
    // nothing in signIn.
    return redirectReply(302,
                         callbackLocation(form->redirectUri, "error=access_denied", form->state));
  }
  if (action != "approve") return badPage("action must be approve or deny");
  if (auto problem = passwordProblem(context, *params)) {
    // The page is shown again with the same form, so the parameters survive a mistyped password
    // and the user can try again.
    return htmlReply(403, authorizePage(primaryEmail(context), *form, noteFor(context, *problem)));
  }
  return approve(context, *form);
}

Reply handleDevicePage(const ServiceContext& context, const Request& request) {
  // A code in the link fills in the form; without one the page gets an empty code. Nothing is
  // decided on a GET.
  std::string code = firstParam(request.query, "code").value_or("");
  return htmlReply(200, devicePage(primaryEmail(context), code, noteFor(context)));
}

Reply handleDeviceAnswer(const ServiceContext& context, const Request& request) {
  auto form = parseForm(request.body);
  if (!form) return badPage("the form is not properly encoded");
  std::string code = firstParam(*form, "code").value_or("");
  std::string action = firstParam(*form, "action").value_or("");
  if (action != "approve" && action != "deny") return badPage("action must be approve or deny");
  // A denial ends the sign-in of whoever waits on the code, so it needs the
  // password too: otherwise any page could cancel the developer's sign-in.
  if (auto problem = passwordProblem(context, *form, action)) {
    return htmlReply(403, devicePage(primaryEmail(context), code, noteFor(context, *problem)));
  }
  // The code is first judged here, after the password, so a wrong password reveals nothing about
  // whether the code exists.
  auto decided = context.signIn.decideDevice(code, action == "approve");
  if (!decided) {
    return htmlReply(decided.error().status,
                     problemPage("Request refused", decided.error().message));
  }
  return htmlReply(200, deviceResultPage(*decided, action == "approve"));
}

}  // namespace devservice
