#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

struct StateOptions {
  // The first account is the one that the authorize and device pages sign in.
  std::vector<AccountSeed> accounts;
  std::chrono::seconds deviceInterval{5};
  std::chrono::seconds deviceExpires{600};
  std::function<TimePoint()> clock;  // empty: the system clock
};

// Everything the service knows, behind one mutex. Every member function
// locks it and hands out copies, so callers never hold references into it.
class State {
 public:
  explicit State(StateOptions options);

  // The account behind an API key or an unexpired access token.
  std::optional<Account> authenticate(std::string_view bearer) const;
  std::optional<Account> primaryAccount() const;

  struct Published {
    Instance instance;
    std::string claimToken;  // only for an unowned instance
  };
  // A new deployment: of the owner's instance named by `site`, or of a new
  // instance (unowned, with a claim token, when there is no owner).
  Outcome<Published> deploy(std::optional<int64_t> owner, std::string_view site, SiteFiles files,
                            const std::string& publicBase);
  Outcome<Instance> claim(int64_t userId, std::string_view claimToken);

  std::vector<Instance> instances(int64_t userId) const;
  Outcome<Instance> createInstance(int64_t userId);
  // `identifier` is a full instance id, a short id or a custom name.
  Outcome<Instance> instance(int64_t userId, std::string_view identifier) const;
  Outcome<Instance> rename(int64_t userId, std::string_view identifier, std::string_view name);
  Outcome<void> remove(int64_t userId, std::string_view identifier);
  // Newest first.
  Outcome<std::vector<Deployment>> deployments(int64_t userId, std::string_view identifier) const;
  Outcome<Deployment> deployment(int64_t userId, std::string_view identifier,
                                 int64_t deploymentId) const;

  // The live files of the instance with this short id; null when there are none.
  std::shared_ptr<const SiteFiles> liveFiles(std::string_view shortId) const;

  Outcome<AccessGrant> grantPassword(std::string_view email, std::string_view password);
  Outcome<AccessGrant> grantAuthorizationCode(std::string_view code);
  Outcome<AccessGrant> grantDeviceCode(std::string_view deviceCode);

  // A single-use code for the primary account, as the authorize page hands out.
  Outcome<std::string> issueAuthorizationCode();
  Outcome<DeviceAuthorization> startDeviceAuthorization();
  // Approves or denies the device code that the person typed.
  Outcome<std::string> decideDevice(std::string_view userCode, bool approve);

 private:
  struct StoredInstance {
    Instance record;
    bool deleted = false;
    std::shared_ptr<const SiteFiles> files;
  };
  struct IssuedToken {
    int64_t userId;
    TimePoint expiresAt;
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
  StoredInstance* findOwned(int64_t userId, std::string_view identifier);
  const StoredInstance* findOwned(int64_t userId, std::string_view identifier) const;
  Outcome<StoredInstance*> addInstance(int64_t userId);
  Outcome<AccessGrant> issueToken(int64_t userId);
  void pruneExpired();

  StateOptions options_;
  mutable std::mutex mutex_;
  std::vector<Account> accounts_;
  std::vector<StoredInstance> instances_;                    // index: id - 1
  std::vector<Deployment> deployments_;                      // index: id - 1
  std::map<std::string, int64_t, std::less<>> claimTokens_;  // to the instance's id
  std::map<std::string, IssuedToken, std::less<>> accessTokens_;
  std::map<std::string, IssuedToken, std::less<>> authorizationCodes_;
  std::map<std::string, DeviceGrant, std::less<>> deviceGrants_;  // by device code
};

}  // namespace devservice
