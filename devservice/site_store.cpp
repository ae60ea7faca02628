/*
 * Keeps sites, their deployments and their files in memory, within a storage cap. There is no
 * timer: the calls that take the mutex run settle next, which finishes the builds whose time is
 * up, so the state moves on when somebody asks. A deploy counts its size in buildingBytes_; finish
 * moves that amount to storedBytes_, cancelBuilds gives it back, and dropFiles subtracts what was
 * live. Instances and deployments are not taken out of their lists, so an id is the position plus
 * one, and removing an instance only marks it deleted.
 */
#include "site_store.h"

#include <algorithm>
#include <utility>

#include "base/try.h"
#include "secure_random.h"
#include "validation.h"

namespace devservice {

namespace {

constexpr size_t instanceIdBytes = 8;  // 16 hex digits
constexpr size_t claimTokenBytes = 32;

Failure instanceNotFound(std::string_view identifier) {
  return Failure{404, "instance not found: " + std::string(identifier)};
}

// The size charged against the storage cap. Names count as well: "a.txt" with 10 bytes of content
// costs 15.
uint64_t bytesOf(const SiteFiles& files) {
  uint64_t bytes = 0;
  for (const auto& [name, content] : files) bytes += name.size() + content.size();
  return bytes;
}

// Counts contents alone, so the build log can show fewer bytes than bytesOf charges.
std::string receivedLine(const SiteFiles& files) {
  size_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  return "Received " + std::to_string(files.size()) + (files.size() == 1 ? " file (" : " files (") +
         std::to_string(bytes) + " bytes)\n";
}

std::string publishedLine(const std::string& url) { return "Published to " + url + "\n"; }

}  // namespace

SiteStore::SiteStore(SiteStoreOptions options) : options_(std::move(options)) {}

TimePoint SiteStore::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

// Call with the mutex held. Builds are queued in the order they started and share one build time,
// so the finished ones sit at the front.
void SiteStore::settle() {
  if (builds_.empty()) return;
  TimePoint present = now();
  const int64_t total = options_.buildTime.count();
  size_t finished = 0;
  for (Build& build : builds_) {
    Deployment& deployment = deployments_[build.deploymentId - 1];
    auto elapsed = std::chrono::floor<std::chrono::seconds>(present - deployment.createdAt).count();
    for (; build.loggedSeconds < std::min<int64_t>(elapsed, total); ++build.loggedSeconds) {
      deployment.buildLog += "Building (" + std::to_string(build.loggedSeconds + 1) + "s of " +
                             std::to_string(total) + "s)\n";
    }
    if (elapsed < total) break;  // the builds after it started later
    finish(build);
    ++finished;
  }
  // Removed in one go after the loop, since erasing inside it would invalidate the iteration.
  builds_.erase(builds_.begin(), builds_.begin() + static_cast<std::ptrdiff_t>(finished));
}

// The deployment goes live, and the one it replaces is superseded.
void SiteStore::finish(Build& build) {
  Deployment& deployment = deployments_[build.deploymentId - 1];
  StoredInstance& target = instances_[deployment.instanceId - 1];
  deployment.buildLog += publishedLine(build.url);
  deployment.status = "live";
  // Taken from the start time, not from now: settle may run long after the build was due.
  deployment.finishedAt = deployment.createdAt + options_.buildTime;
  // Zero means that nothing has gone live on this instance yet.
  if (target.record.activeDeploymentId != 0) {
    deployments_[target.record.activeDeploymentId - 1].status = "superseded";
  }
  target.record.activeDeploymentId = deployment.id;
  // Must come before the new size is stored, because it subtracts the old one from storedBytes_.
  dropFiles(target);
  target.files = std::move(build.files);
  target.bytes = build.bytes;
  storedBytes_ += build.bytes;
  buildingBytes_ -= build.bytes;
}

// Call with the mutex held. Erasing a build also lets go of its files, and its bytes leave the
// reserved total.
void SiteStore::cancelBuilds(int64_t instanceId, TimePoint when) {
  std::erase_if(builds_, [&](const Build& build) {
    Deployment& deployment = deployments_[build.deploymentId - 1];
    if (deployment.instanceId != instanceId) return false;
    deployment.status = "canceled";
    deployment.finishedAt = when;
    buildingBytes_ -= build.bytes;
    return true;
  });
}

SiteStore::StoredInstance* SiteStore::findOwned(int64_t userId, std::string_view identifier) {
  // The const pointer selects the const overload; without it this function would call itself
  // forever.
  const SiteStore* self = this;
  return const_cast<StoredInstance*>(self->findOwned(userId, identifier));
}

const SiteStore::StoredInstance* SiteStore::findOwned(int64_t userId,
                                                      std::string_view identifier) const {
  if (identifier.empty()) return nullptr;
  // Unclaimed instances carry user id 0, which no signed-in account has, so they are not found
  // here. An instance of another user looks the same as a missing one.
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

Outcome<SiteStore::StoredInstance*> SiteStore::addInstance(int64_t userId) {
  std::string instanceId;
  // Short ids name the served sites, so they stay unique for good, and never
  // equal a custom name that serves another site.
  for (int attempt = 0; instanceId.empty(); ++attempt) {
    if (attempt == 16) return refuse(500, "could not draw a unique instance id");
    PLOVEX_TRY_ASSIGN(auto drawn, randomHex(instanceIdBytes));
    std::string shortId = drawn.substr(0, 8);
    // A deleted instance still blocks its short id, but its custom name is free again.
    bool taken = std::any_of(instances_.begin(), instances_.end(), [&](const StoredInstance& s) {
      return s.record.shortId() == shortId || (!s.deleted && s.record.name == shortId);
    });
    if (!taken) instanceId = std::move(drawn);
  }
  StoredInstance stored;
  stored.record.id = static_cast<int64_t>(instances_.size()) + 1;
  stored.record.instanceId = std::move(instanceId);
  stored.record.userId = userId;
  stored.record.createdAt = now();
  instances_.push_back(std::move(stored));
  // Points into the list, so callers use it under the same lock and hand out copies of the record.
  return &instances_.back();
}

void SiteStore::dropFiles(StoredInstance& stored) {
  storedBytes_ -= stored.bytes;
  // Zeroed so that a second call subtracts nothing.
  stored.bytes = 0;
  // Gives up only the store's own reference; a reply that is still reading the files keeps them
  // alive.
  stored.files.reset();
}

Outcome<SiteStore::Published> SiteStore::deploy(std::optional<int64_t> owner, std::string_view site,
                                                SiteFiles files, int port) {
  std::lock_guard lock(mutex_);
  settle();
  Published published;
  StoredInstance* target = nullptr;
  if (!site.empty()) {
    // The checks up to the storage cap run before anything is created, so a deploy refused by them
    // leaves no instance or deployment behind.
    if (!owner) return refuse(401, "deploying to an existing site needs an API key or token");
    target = findOwned(*owner, site);
    if (target == nullptr) return refuse(instanceNotFound(site));
  }
  // The files this deploy replaces are freed with it, so they do not count;
  // unless it builds first: they are served until it is done.
  uint64_t needed = bytesOf(files);
  bool replacesAtOnce = options_.buildTime.count() == 0 && target != nullptr;
  // With a build time, the old and new files exist side by side until the switch, so both count.
  uint64_t inUse = storedBytes_ + buildingBytes_ - (replacesAtOnce ? target->bytes : 0);
  uint64_t cap = options_.maxStorageBytes;
  // Written as a subtraction so that no sum can overflow; the first test keeps cap - needed from
  // wrapping. With a cap of 100, 80 in use and 30 needed, 80 > 70 refuses the deploy and reports
  // 20 free.
  if (needed > cap || inUse > cap - needed) {
    return refuse(507, "not enough storage on this server: the deploy needs " +
                           std::to_string(needed) + " bytes, " +
                           std::to_string(cap > inUse ? cap - inUse : 0) + " of " +
                           std::to_string(cap) + " bytes are free (see --max-storage)");
  }
  if (target == nullptr) {
    if (!owner) {
      // Drawn before the instance is added, so a failed draw does not leave an instance that
      // nobody can claim.
      PLOVEX_TRY_ASSIGN(published.claimToken, randomHex(claimTokenBytes));
    }
    PLOVEX_TRY_ASSIGN(target, addInstance(owner.value_or(0)));
    if (!owner) claimTokens_[published.claimToken] = target->record.id;
  }

  Deployment deployment;
  deployment.id = static_cast<int64_t>(deployments_.size()) + 1;
  deployment.instanceId = target->record.id;
  deployment.status = "building";
  deployment.buildLog = receivedLine(files);
  deployment.createdAt = now();
  deployments_.push_back(deployment);
  builds_.push_back(Build{deployment.id, std::make_shared<const SiteFiles>(std::move(files)),
                          needed, siteUrl(port, target->record)});
  buildingBytes_ += needed;
  settle();  // with no build time, it is live at once
  // Copied after settle, so that without a build time the record already names the new active
  // deployment.
  published.instance = target->record;
  return published;
}

Outcome<Instance> SiteStore::claim(int64_t userId, std::string_view claimToken) {
  std::lock_guard lock(mutex_);
  settle();
  auto found = claimTokens_.find(claimToken);
  if (found == claimTokens_.end()) return refuse(404, "claim token not found or already used");
  // Looked up before the erase, which invalidates the iterator. Erasing makes the token single
  // use.
  StoredInstance& stored = instances_[found->second - 1];
  claimTokens_.erase(found);
  stored.record.userId = userId;
  return stored.record;
}

std::vector<Instance> SiteStore::instances(int64_t userId) {
  std::lock_guard lock(mutex_);
  settle();
  std::vector<Instance> out;
  for (const StoredInstance& s : instances_) {
    if (!s.deleted && s.record.userId == userId) out.push_back(s.record);
  }
  return out;
}

Outcome<Instance> SiteStore::createInstance(int64_t userId) {
  std::lock_guard lock(mutex_);
  settle();
  PLOVEX_TRY_ASSIGN(auto added, addInstance(userId));
  return added->record;
}

Outcome<Instance> SiteStore::instance(int64_t userId, std::string_view identifier) {
  std::lock_guard lock(mutex_);
  settle();
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  return found->record;
}

Outcome<Instance> SiteStore::rename(int64_t userId, std::string_view identifier,
                                    std::string_view name) {
  std::lock_guard lock(mutex_);
  settle();
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return refuse(instanceNotFound(identifier));
  if (auto problem = instanceNameProblem(name)) return refuse(400, *problem);
  for (const StoredInstance& s : instances_) {
    // The instance itself is skipped, so it may keep its present name. Instances of other users do
    // count, because all names share one set of site labels.
    if (s.deleted || &s == target) continue;
    if (s.record.name == name || s.record.shortId() == name || s.record.instanceId == name) {
      return refuse(400, "name \"" + std::string(name) + "\" is already taken");
    }
  }
  target->record.name = std::string(name);
  return target->record;
}

Outcome<void> SiteStore::remove(int64_t userId, std::string_view identifier) {
  std::lock_guard lock(mutex_);
  settle();
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return refuse(instanceNotFound(identifier));
  target->deleted = true;
  // Without this, a later settle would put the files of a running build live on the deleted
  // instance and charge them to the storage.
  cancelBuilds(target->record.id, now());
  dropFiles(*target);
  return {};
}

Outcome<std::vector<Deployment>> SiteStore::deployments(int64_t userId,
                                                        std::string_view identifier) {
  std::lock_guard lock(mutex_);
  settle();
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  std::vector<Deployment> out;
  // Walks backwards, so the newest deployment comes first.
  for (auto it = deployments_.rbegin(); it != deployments_.rend(); ++it) {
    if (it->instanceId == found->record.id) out.push_back(*it);
  }
  return out;
}

Outcome<Deployment> SiteStore::deployment(int64_t userId, std::string_view identifier,
                                          int64_t deploymentId) {
  std::lock_guard lock(mutex_);
  settle();
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  // The range is checked before the id is used as an index. A deployment of another instance gets
  // the same 404 as one that does not exist.
  if (deploymentId < 1 || deploymentId > static_cast<int64_t>(deployments_.size()) ||
      deployments_[deploymentId - 1].instanceId != found->record.id) {
    return refuse(404, "deployment not found: " + std::to_string(deploymentId));
  }
  return deployments_[deploymentId - 1];
}

// Looks across all users, since visitors of a site are not signed in. Null means an unknown label
// or a site with nothing live yet. The shared pointer keeps the files readable after the lock is
// released.
std::shared_ptr<const SiteFiles> SiteStore::liveFiles(std::string_view label) {
  std::lock_guard lock(mutex_);
  settle();
  if (label.empty()) return nullptr;
  for (const StoredInstance& s : instances_) {
    if (!s.deleted && (s.record.shortId() == label || s.record.name == label)) return s.files;
  }
  return nullptr;
}

uint64_t SiteStore::storedBytes() {
  std::lock_guard lock(mutex_);
  settle();
  // Files still building are not included, though they do count against the cap in deploy.
  return storedBytes_;
}

}  // namespace devservice
