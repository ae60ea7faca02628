#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "records.h"

namespace devservice {

struct AccountSeed {
  std::string email;
  std::string password;
  std::string apiKey;
};

struct SignInOptions {
  // The first account is the one that the authorize and device pages sign in.
  std::vector<AccountSeed> accounts;
  std::chrono::seconds deviceInterval{5};
  std::chrono::seconds deviceExpires{600};
  std::function<TimePoint()> clock;  // empty: the system clock
};

// The accounts and every grant that leads to an access token, behind one
// mutex. Every member function locks it and hands out copies.
class SignIn {
 public:
  explicit SignIn(SignInOptions options);

  // The account behind an API key or an unexpired access token.
  std::optional<Account> authenticate(std::string_view bearer) const;
  std::optional<Account> primaryAccount() const;
  // Whether `password` is the primary account's, as typed on a sign-in page.
  bool isPrimaryPassword(std::string_view password) const;

  Outcome<AccessGrant> grantPassword(std::string_view email, std::string_view password);
  // `verifier` answers the challenge the code was issued with, if it had one.
  Outcome<AccessGrant> grantAuthorizationCode(std::string_view code, std::string_view verifier);
  Outcome<AccessGrant> grantDeviceCode(std::string_view deviceCode);

  // A single-use code for the primary account, as the authorize page hands
  // out; `challenge` (empty: none) is a PKCE S256 challenge.
  Outcome<std::string> issueAuthorizationCode(std::string challenge);
  Outcome<DeviceAuthorization> startDeviceAuthorization();
  // Approves or denies the device code that the person typed.
  Outcome<std::string> decideDevice(std::string_view userCode, bool approve);

 private:
  struct IssuedToken {
    int64_t userId;
    TimePoint expiresAt;
  };
  struct IssuedCode {
    int64_t userId;
    TimePoint expiresAt;
    std::string challenge;
  };
  enum class DeviceStatus { pending, approved, denied };
  struct DeviceGrant {
    std::string userCode;
    TimePoint expiresAt;
    std::optional<TimePoint> lastPoll;
    DeviceStatus status = DeviceStatus::pending;
    int64_t userId = 0;
  };

  TimePoint now() const;
  Outcome<AccessGrant> issueToken(int64_t userId);
  void pruneExpired();

  SignInOptions options_;
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::map<std::string, IssuedToken, std::less<>> accessTokens_;
  std::map<std::string, IssuedCode, std::less<>> authorizationCodes_;
  std::map<std::string, DeviceGrant, std::less<>> deviceGrants_;  // by device code
};

}  // namespace devservice
