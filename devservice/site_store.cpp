#include "site_store.h"

#include <algorithm>
#include <utility>

#include "secure_random.h"
#include "validation.h"

namespace devservice {

namespace {

constexpr size_t instanceIdBytes = 8;  // 16 hex digits
constexpr size_t claimTokenBytes = 32;

Failure instanceNotFound(std::string_view identifier) {
  return Failure{404, "instance not found: " + std::string(identifier)};
}

uint64_t bytesOf(const SiteFiles& files) {
  uint64_t bytes = 0;
  for (const auto& [name, content] : files) bytes += name.size() + content.size();
  return bytes;
}

std::string buildLog(const SiteFiles& files, const std::string& url) {
  size_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  return "Received " + std::to_string(files.size()) + (files.size() == 1 ? " file (" : " files (") +
         std::to_string(bytes) + " bytes)\nPublished to " + url + "\n";
}

}  // namespace

SiteStore::SiteStore(SiteStoreOptions options) : options_(std::move(options)) {}

TimePoint SiteStore::now() const {
  return options_.clock ? options_.clock() : std::chrono::system_clock::now();
}

SiteStore::StoredInstance* SiteStore::findOwned(int64_t userId, std::string_view identifier) {
  const SiteStore* self = this;
  return const_cast<StoredInstance*>(self->findOwned(userId, identifier));
}

const SiteStore::StoredInstance* SiteStore::findOwned(int64_t userId,
                                                      std::string_view identifier) const {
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

Outcome<SiteStore::StoredInstance*> SiteStore::addInstance(int64_t userId) {
  std::string instanceId;
  // Short ids name the served sites, so they stay unique for good, and never
  // equal a custom name that serves another site.
  for (int attempt = 0; instanceId.empty(); ++attempt) {
    if (attempt == 16) return refuse(500, "could not draw a unique instance id");
    auto drawn = randomHex(instanceIdBytes);
    if (!drawn) return refuse(drawn.error());
    std::string shortId = drawn->substr(0, 8);
    bool taken = std::any_of(instances_.begin(), instances_.end(), [&](const StoredInstance& s) {
      return s.record.shortId() == shortId || (!s.deleted && s.record.name == shortId);
    });
    if (!taken) instanceId = std::move(*drawn);
  }
  StoredInstance stored;
  stored.record.id = static_cast<int64_t>(instances_.size()) + 1;
  stored.record.instanceId = std::move(instanceId);
  stored.record.userId = userId;
  stored.record.createdAt = now();
  instances_.push_back(std::move(stored));
  return &instances_.back();
}

void SiteStore::dropFiles(StoredInstance& stored) {
  storedBytes_ -= stored.bytes;
  stored.bytes = 0;
  stored.files.reset();
}

Outcome<SiteStore::Published> SiteStore::deploy(std::optional<int64_t> owner, std::string_view site,
                                                SiteFiles files, int port) {
  std::lock_guard lock(mutex_);
  Published published;
  StoredInstance* target = nullptr;
  if (!site.empty()) {
    if (!owner) return refuse(401, "deploying to an existing site needs an API key or token");
    target = findOwned(*owner, site);
    if (target == nullptr) return refuse(instanceNotFound(site));
  }
  // The files this deploy replaces are freed with it, so they do not count.
  uint64_t needed = bytesOf(files);
  uint64_t inUse = storedBytes_ - (target != nullptr ? target->bytes : 0);
  uint64_t cap = options_.maxStorageBytes;
  if (needed > cap || inUse > cap - needed) {
    return refuse(507, "not enough storage on this server: the deploy needs " +
                           std::to_string(needed) + " bytes, " +
                           std::to_string(cap > inUse ? cap - inUse : 0) + " of " +
                           std::to_string(cap) + " bytes are free (see --max-storage)");
  }
  if (target == nullptr) {
    if (!owner) {
      auto token = randomHex(claimTokenBytes);
      if (!token) return refuse(token.error());
      published.claimToken = std::move(*token);
    }
    auto added = addInstance(owner.value_or(0));
    if (!added) return refuse(added.error());
    target = *added;
    if (!owner) claimTokens_[published.claimToken] = target->record.id;
  }

  TimePoint when = now();
  if (target->record.activeDeploymentId != 0) {
    deployments_[target->record.activeDeploymentId - 1].status = "superseded";
  }
  Deployment deployment;
  deployment.id = static_cast<int64_t>(deployments_.size()) + 1;
  deployment.instanceId = target->record.id;
  deployment.status = "live";
  deployment.buildLog = buildLog(files, siteUrl(port, target->record));
  deployment.createdAt = when;
  deployment.finishedAt = when;
  deployments_.push_back(deployment);
  target->record.activeDeploymentId = deployment.id;
  dropFiles(*target);
  target->files = std::make_shared<const SiteFiles>(std::move(files));
  target->bytes = needed;
  storedBytes_ += needed;
  published.instance = target->record;
  return published;
}

Outcome<Instance> SiteStore::claim(int64_t userId, std::string_view claimToken) {
  std::lock_guard lock(mutex_);
  auto found = claimTokens_.find(claimToken);
  if (found == claimTokens_.end()) return refuse(404, "claim token not found or already used");
  StoredInstance& stored = instances_[found->second - 1];
  claimTokens_.erase(found);
  stored.record.userId = userId;
  return stored.record;
}

std::vector<Instance> SiteStore::instances(int64_t userId) const {
  std::lock_guard lock(mutex_);
  std::vector<Instance> out;
  for (const StoredInstance& s : instances_) {
    if (!s.deleted && s.record.userId == userId) out.push_back(s.record);
  }
  return out;
}

Outcome<Instance> SiteStore::createInstance(int64_t userId) {
  std::lock_guard lock(mutex_);
  auto added = addInstance(userId);
  if (!added) return refuse(added.error());
  return (*added)->record;
}

Outcome<Instance> SiteStore::instance(int64_t userId, std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  return found->record;
}

Outcome<Instance> SiteStore::rename(int64_t userId, std::string_view identifier,
                                    std::string_view name) {
  std::lock_guard lock(mutex_);
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return refuse(instanceNotFound(identifier));
  if (auto problem = instanceNameProblem(name)) return refuse(400, *problem);
  for (const StoredInstance& s : instances_) {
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
  StoredInstance* target = findOwned(userId, identifier);
  if (target == nullptr) return refuse(instanceNotFound(identifier));
  target->deleted = true;
  dropFiles(*target);
  return {};
}

Outcome<std::vector<Deployment>> SiteStore::deployments(int64_t userId,
                                                        std::string_view identifier) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  std::vector<Deployment> out;
  for (auto it = deployments_.rbegin(); it != deployments_.rend(); ++it) {
    if (it->instanceId == found->record.id) out.push_back(*it);
  }
  return out;
}

Outcome<Deployment> SiteStore::deployment(int64_t userId, std::string_view identifier,
                                          int64_t deploymentId) const {
  std::lock_guard lock(mutex_);
  const StoredInstance* found = findOwned(userId, identifier);
  if (found == nullptr) return refuse(instanceNotFound(identifier));
  if (deploymentId < 1 || deploymentId > static_cast<int64_t>(deployments_.size()) ||
      deployments_[deploymentId - 1].instanceId != found->record.id) {
    return refuse(404, "deployment not found: " + std::to_string(deploymentId));
  }
  return deployments_[deploymentId - 1];
}

std::shared_ptr<const SiteFiles> SiteStore::liveFiles(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (label.empty()) return nullptr;
  for (const StoredInstance& s : instances_) {
    if (!s.deleted && (s.record.shortId() == label || s.record.name == label)) return s.files;
  }
  return nullptr;
}

uint64_t SiteStore::storedBytes() const {
  std::lock_guard lock(mutex_);
  return storedBytes_;
}

}  // namespace devservice
