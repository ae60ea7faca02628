/*
 * Gets tokens and the signed-in user from the service. The three token grants differ only in the
 * string map they build; requestToken posts it and decodes the one reply shape they share. In the
 * device flow, DeviceAuthorize comes first, and the device code it returns is what TokenDeviceCode
 * sends. Each call makes a single request, so repeating it after an interval is left to the
 * caller.
 */
#include <map>

#include "apiclient/client.h"
#include "base/json.h"
#include "base/try.h"

namespace apiclient {

namespace {

// The decoder fills the local response by reference, which is sound because doJSON runs it before
// returning. On status 204 the decoder is skipped, so the caller gets a default TokenResponse and
// no error.
base::Result<TokenResponse> requestToken(const Client& client,
                                         const std::map<std::string, std::string>& body) {
  TokenResponse response;
  PLOVEX_TRY(client.doJSON("POST", "/api/v1/auth/token", json::writeCompactStringMap(body),
                           [&response](const json::Value& v) {
                             return json::decodeObject(
                                 v, {json::text("access_token", response.AccessToken),
                                     json::text("token_type", response.TokenType),
                                     json::integer("expires_in", response.ExpiresIn)});
                           }));
  return response;
}

}  // namespace

base::Result<TokenResponse> Client::TokenPassword(const std::string& email,
                                                  const std::string& password) const {
  return requestToken(*this,
                      {{"email", email}, {"grant_type", "password"}, {"password", password}});
}

base::Result<TokenResponse> Client::TokenAuthorizationCode(const std::string& code,
                                                           const std::string& codeVerifier) const {
  std::map<std::string, std::string> body{{"code", code}, {"grant_type", "authorization_code"}};
  // Without a verifier the key is left out altogether, not sent as an empty string.
  if (!codeVerifier.empty()) body.emplace("code_verifier", codeVerifier);
  return requestToken(*this, body);
}

base::Result<TokenResponse> Client::TokenDeviceCode(const std::string& deviceCode) const {
  return requestToken(*this, {{"device_code", deviceCode},
                              {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
}

base::Result<DeviceAuthResponse> Client::DeviceAuthorize() const {
  DeviceAuthResponse r;
  // A POST with no body at all: nullopt also means that no Content-Type header is set.
  PLOVEX_TRY(doJSON("POST", "/api/v1/auth/device", std::nullopt, [&r](const json::Value& v) {
    return json::decodeObject(
        v, {json::text("device_code", r.DeviceCode), json::text("user_code", r.UserCode),
            json::text("verification_uri", r.VerificationURI),
            json::integer("expires_in", r.ExpiresIn), json::integer("interval", r.Interval)});
  }));
  return r;
}

base::Result<std::optional<models::User>> Client::Me() const {
  // Stays empty when the reply is a 204, which is success without a user, so callers must test the
  // optional as well as the result.
  std::optional<models::User> user;
  PLOVEX_TRY(doJSON("GET", "/api/v1/me", std::nullopt, [&user](const json::Value& v) {
    return json::decodeObject(
        v, {json::optionalObject<models::User>("user", user, models::decodeUser)});
  }));
  return user;
}

}  // namespace apiclient
