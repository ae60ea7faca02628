/*
 * Keeps accounts, site instances, deployments and sign-in grants in memory. The password,
 * authorization code and device code paths end in issueToken, and authenticate turns the resulting
 * token, or an API key, back into an account. The instance methods take a user id and resolve
 * their target through findOwned, so another user's instance looks the same as a missing one.
 * Public methods lock the mutex; the private helpers expect it to be held already, since it isn't
 * recursive. Instances and deployments sit at index id - 1, so their entries are appended and
 * marked but not erased.
 */
#include "state.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "secure_random.h"
#include "validation.h"

namespace devservice {

namespace {

constexpr std::chrono::seconds accessTokenLifetime{2592000};  // 30 days
constexpr std::chrono::seconds authorizationCodeLifetime{600};
// Expired device codes still answer "expired_token" for a while before they
// are forgotten.
constexpr std::chrono::seconds deviceCodeMemory{600};
constexpr size_t instanceIdBytes = 8;  // 16 hex digits
// Shared by claim tokens, access tokens, authorization codes and device codes.
constexpr size_t secretBytes = 32;

Failure instanceNotFound(std::string_view identifier) {
  return Failure{404, "instance not found: " + std::string(identifier)};
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts keep negative char values out of tolower, where they would be undefined.
bool sameEmail(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// User codes are compared without case, blanks or hyphens: people retype them.
std::string normalizeUserCode(std::string_view code) {
  // For example "ab-12 c" becomes "AB12C". Input of nothing but blanks and hyphens becomes empty,
  // which decideDevice has to rule out.
  std::string out;
  for (char c : code) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// Counts contents only, not names: two files of 10 and 5 bytes give "Received 2 files (15 bytes)".
std::string buildLog(const SiteFiles& files, const std::string& url) {
  size_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  return "Received " + std::to_string(files.size()) + (files.size() == 1 ? " file (" : " files (") +
         std::to_string(bytes) + " bytes)\nPublished to " + url + "\n";
}

}  // namespace

State::State(StateOptions options) : options_(std::move(options)) {
  TimePoint started = now();
  for (const AccountSeed& seed : options_.accounts) {
    // Ids follow the seed order from 1, which leaves 0 free to mean "no owner" in addInstance.
    accounts_.push_back(Account{static_cast<int64_t>(accounts_.size()) + 1, seed.email,
                                seed.password, seed.apiKey, started});
  }
}

TimePoint State::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

std::optional<Account> State::authenticate(std::string_view bearer) const {
  // Without this check an empty bearer would match an account whose API key is empty.
  if (bearer.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  for (const Account& account : accounts_) {
    if (account.apiKey == bearer) return account;
  }
  auto token = accessTokens_.find(bearer);
  // A token is dead from the very moment of expiresAt. Its entry may still be in the map, because
  // only pruneExpired removes it, so the time must be checked here.
  if (token == accessTokens_.end() || now() >= token->second.expiresAt) return std::nullopt;
  for (const Account& account : accounts_) {
    if (account.id == token->second.userId) return account;
  }
  return std::nullopt;
}

std::optional<Account> State::primaryAccount() const {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return std::nullopt;
  return accounts_.front();
}

State::StoredInstance* State::findOwned(int64_t userId, std::string_view identifier) {
  const State* self = this;
  // Dropping const is allowed because this overload runs on a non-const State, so the element
  // itself isn't const.
  return const_cast<StoredInstance*>(self->findOwned(userId, identifier));
}

// The result points into instances_, so it holds only while the mutex is held and until the next
// addInstance, whose push_back may move the elements.
const State::StoredInstance* State::findOwned(int64_t userId, std::string_view identifier) const {
  // An empty identifier would otherwise match an instance whose name is empty.
  if (identifier.empty()) return nullptr;
  auto owned = [&](const StoredInstance& s) { return !s.deleted && s.record.userId == userId; };
  // A full id first, then a short id, then a name: renames refuse names that
  // look like another instance's id, so the order only settles odd cases.
  for (const StoredInstance& s : instances_) {
    if (owned(s) && s.record.instanceId == identifier) return &s;
  }
  for (const StoredInstance& s : instances_) {
    if (owned(s) && s.record.shortId() == identifier) return &s;
  }
  for (const StoredInstance& s : instances_) {
    if (owned(s) && s.record.name == identifier) return &s;
  }
  return nullptr;
}

Outcome<State::StoredInstance*> State::addInstance(int64_t userId) {
  std::string instanceId;
  // Short ids name the served sites, so they stay unique for good.
  for (int attempt = 0; instanceId.empty(); ++attempt) {
    // Gives up after 16 draws with a taken short id, so the loop can't run forever under the lock.
    if (attempt == 16) return refuse(500, "could not draw a unique instance id");
    auto drawn = randomHex(instanceIdBytes);
    if (!drawn) return tl::unexpected(drawn.error());
    std::string shortId = drawn->substr(0, 8);
    // Deleted instances count as taken too, so an old site's address isn't handed to a new one.
    bool taken = std::any_of(instances_.begin(), instances_.end(), [&](const StoredInstance& s) {
      return s.record.shortId() == shortId;
    });
    if (!taken) instanceId = std::move(*drawn);
  }
  StoredInstance stored;
  // The id is the position plus one: with 4 instances stored, the new one gets id 5 and lands at
  // index 4.
  stored.record.id = static_cast<int64_t>(instances_.size()) + 1;
  stored.record.instanceId = std::move(instanceId);
  stored.record.userId = userId;
  stored.record.createdAt = now();
  instances_.push_back(std::move(stored));
  return &instances_.back();
}

Outcome<State::Published> State::deploy(std::optional<int64_t> owner, std::string_view site,
                                        SiteFiles files, const std::string& publicBase) {
  std::lock_guard lock(mutex_);
  Published published;
  StoredInstance* target = nullptr;
  if (!site.empty()) {
    if (!owner) return refuse(401, "deploying to an existing site needs an API key or token");
    target = findOwned(*owner, site);
    if (target == nullptr) return tl::unexpected(instanceNotFound(site));
  } else {
    if (!owner) {
      // The token is drawn before the instance is added, so a failed draw leaves no instance
      // behind that nobody could claim.
      auto token = randomHex(secretBytes);
      if (!token) return tl::unexpected(token.error());
      published.claimToken = std::move(*token);
    }
    // Owner 0 marks the instance as unowned until claim sets a real user id.
    auto added = addInstance(owner.value_or(0));
    if (!added) return tl::unexpected(added.error());
    target = *added;
    if (!owner) claimTokens_[published.claimToken] = target->record.id;
  }

  TimePoint when = now();
  // 0 means nothing has been deployed yet. Otherwise the old deployment stays in the list as
  // history and only its status changes.
  if (target->record.activeDeploymentId != 0) {
    deployments_[target->record.activeDeploymentId - 1].status = "superseded";
  }
  Deployment deployment;
  deployment.id = static_cast<int64_t>(deployments_.size()) + 1;
  deployment.instanceId = target->record.id;
  deployment.status = "live";
  // The log must be built before the files are moved into the shared pointer below, or it would
  // count an emptied map.
  deployment.buildLog = buildLog(files, siteUrl(publicBase, target->record));
  deployment.createdAt = when;
  deployment.finishedAt = when;
  deployments_.push_back(deployment);
  target->record.activeDeploymentId = deployment.id;
  // Replaces the pointer rather than the files behind it, so a caller still holding the old set
  // from liveFiles can finish reading it.
  target->files = std::make_shared<const SiteFiles>(std::move(files));
  // Copied last so that the returned record already carries the new activeDeploymentId.
  published.instance = target->record;
  return published;
}

Outcome<Instance> State::claim(int64_t userId, std::string_view claimToken) {
  std::lock_guard lock(mutex_);
  auto found = claimTokens_.find(claimToken);
  if (found == claimTokens_.end()) return refuse(404, "claim token not found or already used");
  // The id is read before the erase, which destroys the entry. Erasing it makes the token work
  // once; a second claim gets the 404 above.
  StoredInstance& stored = instances_[found->second - 1];
  claimTokens_.erase(found);
  stored.record.userId = userId;
  return stored.record;
}

std::vector<Instance> State::instances(int64_t userId) const {
  std::lock_guard lock(mutex_);
  std::vector<Instance> out;
  for (const StoredInstance& s : instances_) {
    if (!s.deleted && s.record.userId == userId) out.push_back(s.record);
  }
  return out;
}

Outcome<Instance> State::createInstance(int64_t userId) {
  std::lock_guard lock(mutex_);
  auto added = addInstance(userId);
  if (!added) return tl::unexpected(added.error());
  return (*added)->record;
}

Outcome<Instance> State::instance(int64_t userId, std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return tl::unexpected(instanceNotFound(identifier));
  return found->record;
}

Outcome<Instance> State::rename(int64_t userId, std::string_view identifier,
                                std::string_view name) {
  std::lock_guard lock(mutex_);
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return tl::unexpected(instanceNotFound(identifier));
  if (auto problem = instanceNameProblem(name)) return refuse(400, *problem);
  for (const StoredInstance& s : instances_) {
    // Skipping the target lets an instance keep its present name or take its own id as a name.
    // Names of deleted instances are free again, while those of other users' live instances are
    // not.
    if (s.deleted || &s == target) continue;
    if (s.record.name == name || s.record.shortId() == name || s.record.instanceId == name) {
      return refuse(400, "name \"" + std::string(name) + "\" is already taken");
    }
  }
  target->record.name = std::string(name);
  return target->record;
}

Outcome<void> State::remove(int64_t userId, std::string_view identifier) {
  std::lock_guard lock(mutex_);
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return tl::unexpected(instanceNotFound(identifier));
  // Only marks the entry, since erasing it would shift the later ones and break the id - 1 lookup.
  // Its deployments stay stored but can't be reached, because findOwned passes over deleted
  // instances.
  target->deleted = true;
  target->files.reset();
  return {};
}

Outcome<std::vector<Deployment>> State::deployments(int64_t userId,
                                                    std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return tl::unexpected(instanceNotFound(identifier));
  std::vector<Deployment> out;
  // Deployments are appended as they are made, so walking backwards yields the newest first.
  for (auto it = deployments_.rbegin(); it != deployments_.rend(); ++it) {
    if (it->instanceId == found->record.id) out.push_back(*it);
  }
  return out;
}

Outcome<Deployment> State::deployment(int64_t userId, std::string_view identifier,
                                      int64_t deploymentId) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return tl::unexpected(instanceNotFound(identifier));
  // The range is tested before the vector is indexed. A deployment of another instance gets the
  // same 404 as one that doesn't exist.
  if (deploymentId < 1 || deploymentId > static_cast<int64_t>(deployments_.size()) ||
      deployments_[deploymentId - 1].instanceId != found->record.id) {
    return refuse(404, "deployment not found: " + std::to_string(deploymentId));
  }
  return deployments_[deploymentId - 1];
}

std::shared_ptr<const SiteFiles> State::liveFiles(std::string_view shortId) const {
  std::lock_guard lock(mutex_);
  for (const StoredInstance& s : instances_) {
    // No owner is checked, so unclaimed sites are found too. An instance without a deployment
    // yields its null pointer.
    if (!s.deleted && s.record.shortId() == shortId) return s.files;
  }
  return nullptr;
}

Outcome<AccessGrant> State::issueToken(int64_t userId) {
  auto token = randomHex(secretBytes);
  if (!token) return tl::unexpected(token.error());
  // Adds a token without touching the user's earlier ones, which run on to their own expiry. The
  // map copies the string as its key before the next line moves it out.
  accessTokens_[*token] = IssuedToken{userId, now() + accessTokenLifetime};
  return AccessGrant{std::move(*token), accessTokenLifetime.count()};
}

Outcome<AccessGrant> State::grantPassword(std::string_view email, std::string_view password) {
  std::lock_guard lock(mutex_);
  for (const Account& account : accounts_) {
    // Email case is ignored but the password must match exactly. An unknown email and a wrong
    // password end in the same refusal.
    if (sameEmail(account.email, email) && account.password == password) {
      return issueToken(account.id);
    }
  }
  return refuse(401, "invalid email or password");
}

Outcome<AccessGrant> State::grantAuthorizationCode(std::string_view code) {
  std::lock_guard lock(mutex_);
  auto found = authorizationCodes_.find(code);
  if (found == authorizationCodes_.end()) return refuse(400, "invalid_grant");
  // Copied out because the erase below invalidates the entry.
  IssuedToken issued = found->second;
  authorizationCodes_.erase(found);  // single use, even when it turns out expired
  if (now() >= issued.expiresAt) return refuse(400, "invalid_grant");
  return issueToken(issued.userId);
}

Outcome<AccessGrant> State::grantDeviceCode(std::string_view deviceCode) {
  std::lock_guard lock(mutex_);
  auto found = deviceGrants_.find(deviceCode);
  if (found == deviceGrants_.end()) return refuse(400, "invalid_grant");
  DeviceGrant& grant = found->second;
  TimePoint when = now();
  if (when >= grant.expiresAt) return refuse(400, "expired_token");
  std::optional<TimePoint> previous = grant.lastPoll;
  // Recorded even when the poll is refused as too early, so the wait restarts each time. With an
  // interval of 5 seconds, polls at 0, 3, 7 and 12 seconds find gaps of 3, 4 and 5: the second and
  // third get "slow_down" and the fourth passes. This comes before the status checks, so an
  // approved grant can be told to slow down as well.
  grant.lastPoll = when;
  if (previous && when - *previous < options_.deviceInterval) return refuse(400, "slow_down");
  if (grant.status == DeviceStatus::denied) return refuse(400, "access_denied");
  if (grant.status == DeviceStatus::pending) return refuse(400, "authorization_pending");
  int64_t userId = grant.userId;
  auto issued = issueToken(userId);
  // The grant is spent only once a token exists; if drawing one failed, the device can poll again.
  if (issued) deviceGrants_.erase(found);
  return issued;
}

// Runs only when a new authorization or device code is requested, so expired entries can linger
// until then. With the default lifetime of 600 seconds, a device grant becomes removable 1200
// seconds after its start; once removed, polls get "invalid_grant" instead of "expired_token".
void State::pruneExpired() {
  TimePoint when = now();
  std::erase_if(authorizationCodes_,
                [&](const auto& entry) { return when >= entry.second.expiresAt; });
  std::erase_if(deviceGrants_, [&](const auto& entry) {
    return when >= entry.second.expiresAt + deviceCodeMemory;
  });
  std::erase_if(accessTokens_, [&](const auto& entry) { return when >= entry.second.expiresAt; });
}

Outcome<std::string> State::issueAuthorizationCode() {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return refuse(500, "no account to sign in");
  pruneExpired();
  auto code = randomHex(secretBytes);
  if (!code) return tl::unexpected(code.error());
  authorizationCodes_[*code] = IssuedToken{accounts_.front().id, now() + authorizationCodeLifetime};
  return *code;
}

Outcome<DeviceAuthorization> State::startDeviceAuthorization() {
  std::lock_guard lock(mutex_);
  pruneExpired();
  auto deviceCode = randomHex(secretBytes);
  if (!deviceCode) return tl::unexpected(deviceCode.error());
  std::string userCode;
  for (int attempt = 0; userCode.empty(); ++attempt) {
    if (attempt == 16) return refuse(500, "could not draw a unique user code");
    auto drawn = randomUserCode();
    if (!drawn) return tl::unexpected(drawn.error());
    // decideDevice stops at the first grant with a matching user code, so two remembered grants
    // must not share one.
    bool taken = std::any_of(deviceGrants_.begin(), deviceGrants_.end(),
                             [&](const auto& entry) { return entry.second.userCode == *drawn; });
    if (!taken) userCode = std::move(*drawn);
  }
  DeviceGrant grant;
  grant.userCode = userCode;
  grant.expiresAt = now() + options_.deviceExpires;
  deviceGrants_[*deviceCode] = grant;
  return DeviceAuthorization{std::move(*deviceCode), std::move(userCode),
                             options_.deviceExpires.count(), options_.deviceInterval.count()};
}

Outcome<std::string> State::decideDevice(std::string_view userCode, bool approve) {
  std::lock_guard lock(mutex_);
  if (accounts_.empty()) return refuse(500, "no account to sign in");
  std::string wanted = normalizeUserCode(userCode);
  for (auto& [deviceCode, grant] : deviceGrants_) {
    // Both sides are normalized, so hyphens or case in the stored code don't matter.
    if (wanted.empty() || normalizeUserCode(grant.userCode) != wanted) continue;
    if (now() >= grant.expiresAt) return refuse(400, "the code " + grant.userCode + " has expired");
    // The first answer is final: a denied code can't be approved later, nor the reverse.
    if (grant.status != DeviceStatus::pending) {
      return refuse(400, "the code " + grant.userCode + " has already been answered");
    }
    grant.status = approve ? DeviceStatus::approved : DeviceStatus::denied;
    // Set on a denial too, but grantDeviceCode reads it only after approval. The device learns of
    // the decision at its next poll.
    grant.userId = accounts_.front().id;
    return grant.userCode;
  }
  return refuse(400, "unknown code: " + std::string(userCode));
}

}  // namespace devservice
