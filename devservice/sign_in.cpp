/*
 * Turns passwords, single-use authorization codes and approved device codes into bearer tokens
 * held in memory, and later resolves such a token or an API key back to its account. A browser
 * sign-in runs issueAuthorizationCode, then grantAuthorizationCode; a device runs
 * startDeviceAuthorization, then polls grantDeviceCode while a person answers through
 * decideDevice. The maps share one non-recursive mutex, so issueToken and pruneExpired expect it
 * to be held and must not lock it again. Expired entries are swept only when a new code is issued,
 * so lookups check the expiry themselves.
 */
#include "sign_in.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "base/try.h"
#include "digest.h"
#include "secure_random.h"

namespace devservice {

namespace {

constexpr std::chrono::seconds accessTokenLifetime{2592000};  // 30 days
constexpr std::chrono::seconds authorizationCodeLifetime{600};
// Expired device codes still answer "expired_token" for a while before they
// are forgotten.
constexpr std::chrono::seconds deviceCodeMemory{600};
// Written by randomHex as 64 hex digits.
constexpr size_t secretBytes = 32;

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// casts keep bytes above 0x7f from reaching tolower as negative values, which is undefined.
bool sameEmail(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// User codes are compared without case, blanks or hyphens: people retype them.
std::string normalizeUserCode(std::string_view code) {
  // "abcd efgh" and "ABCD-EFGH" both become "ABCDEFGH"; input of nothing but blanks and hyphens
  // becomes empty, which decideDevice matches to no grant.
  std::string out;
  for (char c : code) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

SignIn::SignIn(SignInOptions options) : options_(std::move(options)) {
  TimePoint started = now();
  for (const AccountSeed& seed : options_.accounts) {
    // Ids count from 1 in the configured order, so 0 belongs to no account.
    accounts_.push_back(Account{static_cast<int64_t>(accounts_.size()) + 1, seed.email,
                                seed.password, seed.apiKey, started});
  }
}

// Apart from the constructor, callers hold the mutex, so a custom clock must not call back into
// this object.
TimePoint SignIn::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

std::optional<Account> SignIn::authenticate(std::string_view bearer) const {
  if (bearer.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const Account& account : accounts_) {
    if (sameSecret(bearer, account.apiKey)) return account;
  }
  // A token counts as expired from the very instant of expiresAt.
  auto token = accessTokens_.find(bearer);
  if (token == accessTokens_.end() || now() >= token->second.expiresAt) return std::nullopt;
  for (const Account& account : accounts_) {
    if (account.id == token->second.userId) return account;
  }
  return std::nullopt;
}

std::optional<Account> SignIn::primaryAccount() const {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return std::nullopt;
  return accounts_.front();
}

bool SignIn::isPrimaryPassword(std::string_view password) const {
  std::lock_guard lock(mutex_);
  return !accounts_.empty() && sameSecret(password, accounts_.front().password);
}

// Call with the mutex held. The token is both the map key and the bearer value, and nothing is
// stored if drawing it fails.
Outcome<AccessGrant> SignIn::issueToken(int64_t userId) {
  PLOVEX_TRY_ASSIGN(auto token, randomHex(secretBytes));
  accessTokens_[token] = IssuedToken{userId, now() + accessTokenLifetime};
  return AccessGrant{std::move(token), accessTokenLifetime.count()};
}

Outcome<AccessGrant> SignIn::grantPassword(std::string_view email, std::string_view password) {
  std::lock_guard lock(mutex_);
  for (const Account& account : accounts_) {
    if (sameEmail(account.email, email) && sameSecret(password, account.password)) {
      return issueToken(account.id);
    }
  }
  // An unknown email and a wrong password get the same answer, so the reply does not tell which
  // emails exist.
  return refuse(401, "invalid email or password");
}

Outcome<AccessGrant> SignIn::grantAuthorizationCode(std::string_view code,
                                                    std::string_view verifier) {
  std::lock_guard lock(mutex_);
  auto found = authorizationCodes_.find(code);
  if (found == authorizationCodes_.end()) return refuse(400, "invalid_grant");
  // Copied because the erase below invalidates the iterator and the entry behind it.
  IssuedCode issued = found->second;
  // Single use, even when it turns out expired or its verifier is wrong: a
  // stolen code cannot be tried twice.
  authorizationCodes_.erase(found);
  if (now() >= issued.expiresAt) return refuse(400, "invalid_grant");
  if (!issued.challenge.empty() && !verifierMatches(verifier, issued.challenge)) {
    return refuse(400, "invalid_grant");
  }
  return issueToken(issued.userId);
}

Outcome<AccessGrant> SignIn::grantDeviceCode(std::string_view deviceCode) {
  std::lock_guard lock(mutex_);
  auto found = deviceGrants_.find(deviceCode);
  if (found == deviceGrants_.end()) return refuse(400, "invalid_grant");
  DeviceGrant& grant = found->second;
  TimePoint when = now();
  if (when >= grant.expiresAt) return refuse(400, "expired_token");
  std::optional<TimePoint> previous = grant.lastPoll;
  // Early polls move the mark too. With an interval of 5 seconds, polls at 0, 3 and 7 seconds get
  // "authorization_pending", "slow_down" and "slow_down" again, since 7 is only 4 after 3.
  grant.lastPoll = when;
  if (previous && when - *previous < options_.deviceInterval) return refuse(400, "slow_down");
  if (grant.status == DeviceStatus::denied) return refuse(400, "access_denied");
  if (grant.status == DeviceStatus::pending) return refuse(400, "authorization_pending");
  int64_t userId = grant.userId;
  auto issued = issueToken(userId);
  // Erased only once a token exists, so a failed draw leaves the approval in place for the next
  // poll.
  if (issued) deviceGrants_.erase(found);
  return issued;
}

// Call with the mutex held. With a device lifetime of 600 seconds, a device code answers
// "expired_token" from second 600 and can be swept from second 1200, after which it is
// "invalid_grant".
void SignIn::pruneExpired() {
  TimePoint when = now();
  std::erase_if(authorizationCodes_,
                [&](const auto& entry) { return when >= entry.second.expiresAt; });
  std::erase_if(deviceGrants_, [&](const auto& entry) {
    return when >= entry.second.expiresAt + deviceCodeMemory;
  });
  std::erase_if(accessTokens_, [&](const auto& entry) { return when >= entry.second.expiresAt; });
}

Outcome<std::string> SignIn::issueAuthorizationCode(std::string challenge) {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return refuse(500, "no account to sign in");
  pruneExpired();
  PLOVEX_TRY_ASSIGN(auto code, randomHex(secretBytes));
  authorizationCodes_[code] =
      IssuedCode{accounts_.front().id, now() + authorizationCodeLifetime, std::move(challenge)};
  return code;
}

Outcome<DeviceAuthorization> SignIn::startDeviceAuthorization() {
  std::lock_guard lock(mutex_);
  pruneExpired();
  PLOVEX_TRY_ASSIGN(auto deviceCode, randomHex(secretBytes));
  std::string userCode;
  // Sixteen draws at most. The user code must be unique among the grants still held, expired ones
  // included, because decideDevice takes the first match.
  for (int attempt = 0; userCode.empty(); ++attempt) {
    if (attempt == 16) return refuse(500, "could not draw a unique user code");
    PLOVEX_TRY_ASSIGN(auto drawn, randomUserCode());
    bool taken = std::any_of(deviceGrants_.begin(), deviceGrants_.end(),
                             [&](const auto& entry) { return entry.second.userCode == drawn; });
    if (!taken) userCode = std::move(drawn);
  }
  DeviceGrant grant;
  grant.userCode = userCode;
  grant.expiresAt = now() + options_.deviceExpires;
  deviceGrants_[deviceCode] = grant;
  return DeviceAuthorization{std::move(deviceCode), std::move(userCode),
                             options_.deviceExpires.count(), options_.deviceInterval.count()};
}

Outcome<std::string> SignIn::decideDevice(std::string_view userCode, bool approve) {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return refuse(500, "no account to sign in");
  std::string wanted = normalizeUserCode(userCode);
  for (auto& [deviceCode, grant] : deviceGrants_) {
    if (wanted.empty() || normalizeUserCode(grant.userCode) != wanted) continue;
    // An expired grant that has not been swept yet gets this clearer answer instead of "unknown
    // code".
    if (now() >= grant.expiresAt) return refuse(400, "the code " + grant.userCode + " has expired");
    // The first answer stands: a later one can neither revoke an approval nor undo a denial.
    if (grant.status != DeviceStatus::pending) {
      return refuse(400, "the code " + grant.userCode + " has already been answered");
    }
    grant.status = approve ? DeviceStatus::approved : DeviceStatus::denied;
    grant.userId = accounts_.front().id;
    return grant.userCode;
  }
  return refuse(400, "unknown code: " + std::string(userCode));
}

}  // namespace devservice
